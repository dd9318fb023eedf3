// The dose-area-product values of a study: the primary scan and each preview exposure before it, and their text
// "<DAPValues>12.345000^0.500000</DAPValues>" kept in the study's DICOM files. The values are held 100 times finer
// than the text shows them.
#pragma once

#include <QString>
#include <QVector>

class CDAPStudyValues {
public:
    CDAPStudyValues() = default;
    CDAPStudyValues(const CDAPStudyValues& other) = default;
    CDAPStudyValues& operator=(const CDAPStudyValues& other) = default;
    virtual ~CDAPStudyValues() = default;

    void Clear();

    double GetPrimaryScanDAP() const { return m_dPrimaryScanDAP; }
    int GetPreviewCount() const { return static_cast<int>(m_aPreviewDAP.size()); }
    // 0 for an index out of range.
    double GetPreviewDAP(int index) const;
    double GetTotalPreviewDAP() const;
    double GetTotalStudyDAP() const { return m_dPrimaryScanDAP + GetTotalPreviewDAP(); }
    bool IsValid() const { return m_bValid; }

    // Each marks the values valid.
    void SetPrimaryScanDAP(double value);
    void AddPreviewDAP(double value);
    // When no preview is left and the primary value is below 0.0001 the values become not valid.
    void RemoveLastPreviewDAP();
    void SetValid(bool valid) { m_bValid = valid; }

    // The text of the values, whatever the valid flag says; a value that is not finite is written as an empty text.
    QString FormatDAPText() const;
    // Replaces the values by those of a text, with or without the tags. A token without a number is skipped and makes
    // the values not valid; the other tokens are still read.
    void ParseDAPText(const QString& text);

private:
    double m_dPrimaryScanDAP = 0.0;
    bool m_bValid = false;
    QVector<double> m_aPreviewDAP;
};
