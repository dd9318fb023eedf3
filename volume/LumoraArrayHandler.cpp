/*
 * Keeps a list of owned sample buffers and finds them by address. GetArray looks up the caller's
 * buffer, hands it back if shape and size still fit, and otherwise deletes it and allocates
 * another. A caller must therefore replace its pointer with the result, since the old one may be
 * gone. FreeArray deletes one buffer early, and the destructor deletes those still listed.
 */
#include "volume/LumoraArrayHandler.h"

#include <algorithm>
#include <cstring>
#include <new>

// The pointer is kept, not the value: it is read at each fill, so the value must outlive the
// registry.
CLumoraArrayHandler::CLumoraArrayHandler(const short* fillValue) : m_pFillValue(fillValue) {}

CLumoraArrayHandler::~CLumoraArrayHandler()
{
    for (NamedArrayRecord& r : m_Records)
        delete[] r.buffer;
}

// The record returned lies inside the vector, so it holds only until GetArray or FreeArray next
// changes the list.
const NamedArrayRecord* CLumoraArrayHandler::Find(const short* buffer) const
{
    if (!buffer)
        return nullptr;
    for (const NamedArrayRecord& r : m_Records)
        if (r.buffer == buffer)
            return &r;
    return nullptr;
}

void CLumoraArrayHandler::Initialise(NamedArrayRecord& record, int init) const
{
    if (init == 1) {
        std::memset(record.buffer, 0, record.byteSize);
    } else if (init == 2) {
        // The fill covers width x height 16-bit elements, but never more than the buffer holds.
        const std::size_t elements = std::min(static_cast<std::size_t>(record.width) * static_cast<std::size_t>(record.height),
                                              record.byteSize / sizeof(short));
        const short fill = m_pFillValue ? *m_pFillValue : 0;
        std::fill_n(record.buffer, elements, fill);
    }
}

short* CLumoraArrayHandler::GetArray(short* current, int width, int height, int bytesPerElement, int init,
                                     const QString& name)
{
    if (width < 0 || height < 0 || bytesPerElement <= 0)
        return nullptr;
    const std::size_t bytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(bytesPerElement);
    // A null `current` matches no record and leads straight to a new buffer.
    auto it = std::find_if(m_Records.begin(), m_Records.end(),
                           [&](const NamedArrayRecord& r) { return current && r.buffer == current; });
    if (it != m_Records.end()) {
        // The same buffer serves again only when it holds what is asked now, element size included.
        if (it->width == width && it->height == height && it->byteSize >= bytes) {
            Initialise(*it, init);
            it->name = name.left(1023);
            return it->buffer;
        }
        delete[] it->buffer;
        m_Records.erase(it);
    }
    if (m_Records.size() > kMaxRecords)
        return nullptr;
    NamedArrayRecord record;
    record.width = width;
    record.height = height;
    record.byteSize = bytes;
    record.name = name.left(1023);
    // Whole 16-bit elements, so that a buffer of odd byte size still holds its last element.
    record.buffer = new (std::nothrow) short[(bytes + 1) / 2 > 0 ? (bytes + 1) / 2 : 1];
    if (!record.buffer)
        return nullptr;
    Initialise(record, init);
    m_Records.push_back(record);
    return record.buffer;
}

short* CLumoraArrayHandler::FreeArray(short* buffer)
{
    auto it = std::find_if(m_Records.begin(), m_Records.end(),
                           [&](const NamedArrayRecord& r) { return buffer && r.buffer == buffer; });
    if (it != m_Records.end()) {
        delete[] it->buffer;
        m_Records.erase(it);
    }
    return nullptr;
}
