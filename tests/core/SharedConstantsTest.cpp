// The maker's shared names hold exactly the texts the maker's other programs know them by.
#include "core/DateNumberText.h"
#include "core/SharedConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>

// Changing a constant has to break this test, since a changed text would no longer match the names
// other programs use.
TEST(SharedConstants, Values)
{
    struct Case {
        std::u16string_view name, value;
    };
    const Case cases[] = {
        {csCalibrationDataName, u"Calibration_Data"}, {csSystemXmlName, u"VexaSystem"},
        {csCalibrationXmlName, u"VexaCalibration"},   {csProtocolXmlName, u"VexaProtocol"},
        {csConfigXmlName, u"VexaConfig"},             {csDigestsXmlName, u"VexaDigests"},
        {csLanguageXmlName, u"VexaLanguage"},         {csEnglishXmlName, u"VexaEnglish"},
        {csXmlExtension, u".xml"},                    {csCustomSuffix, u"-Custom"},
        {csDicomUidRoot, u"2.16.840.572093."},        {csFormatOneDecimal, u"%2.1f"},
        {csFormatNoDecimal, u"%2.0f"},                {csPatientXmlName, u"Patient.xml"},
        {csFactoryDefaultName, u"Factory Default"},   {csDefaultName, u"Default"},
    };
    // The views compare by length and exact case, so "Patient.xml" would not match "patient.xml".
    // A mismatch does not stop the loop.
    for (const Case& c : cases)
        EXPECT_TRUE(c.name == c.value);
    // isinf accepts negative infinity as well, hence the separate check of the sign.
    EXPECT_TRUE(std::isinf(dInfinity) && dInfinity > 0);
}
