#include "detection/nce/PointPath.h"

#include <new>

int CPointPath::Add(const LibImage::CPt3Df& point)
{
    try {
        m_list.push_back(point);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    m_nCount = static_cast<int>(m_list.size());
    return 1;
}

bool CPointPath::GetFirst(LibImage::CPt3Df& point)
{
    if (m_list.empty())
        return false;
    m_nCursor = 0;
    point = m_list.front();
    return true;
}

bool CPointPath::GetNext(LibImage::CPt3Df& point)
{
    if (m_nCursor < 0 || m_nCursor + 1 >= m_nCount)
        return false;
    point = m_list[static_cast<std::size_t>(++m_nCursor)];
    return true;
}

bool CPointPath::SetAt(int index, const LibImage::CPt3Df& point)
{
    if (index < 0 || index >= m_nCount)
        return false;
    m_list[static_cast<std::size_t>(index)] = point;
    return true;
}

void CPointPath::RemoveAll()
{
    m_list.clear();
    m_nCount = 0;
    m_nCursor = -1;
}
