// The registry of named 2D image buffers that the screens recompute again and again: a screen passes the buffer it
// holds, the size it needs and a name, and gets back the same buffer re-initialised or a new one. Every buffer handed
// out is registered and freed at the latest with the registry.
#pragma once

#include <QString>

#include <cstddef>
#include <vector>

struct NamedArrayRecord {
    int width = 0;
    int height = 0;
    short* buffer = nullptr;
    std::size_t byteSize = 0;
    QString name;  // at most 1023 characters
};

class CLumoraArrayHandler {
public:
    explicit CLumoraArrayHandler(const short* fillValue);
    virtual ~CLumoraArrayHandler();
    CLumoraArrayHandler(const CLumoraArrayHandler&) = delete;
    CLumoraArrayHandler& operator=(const CLumoraArrayHandler&) = delete;

    // init: 0 leave the contents, 1 zero every byte, 2 set the first width x height 16-bit elements to the fill
    // value (as far as the buffer holds them). Null when out of memory, past the record limit or for a bad size.
    short* GetArray(short* current, int width, int height, int bytesPerElement, int init, const QString& name);
    // Deletes a registered buffer and forgets it; an unregistered pointer is ignored. Always returns null.
    short* FreeArray(short* buffer);

    std::size_t GetCount() const { return m_Records.size(); }
    const NamedArrayRecord* Find(const short* buffer) const;

    // More records than this refuses new buffers (so at most one more is ever held).
    static constexpr std::size_t kMaxRecords = 2048;

private:
    void Initialise(NamedArrayRecord& record, int init) const;

    std::vector<NamedArrayRecord> m_Records;
    const short* m_pFillValue;
};
