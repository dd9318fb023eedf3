/*
 * Gathers memory and disk figures and paints them over a picture that fills the dialog.
 * ReadAboutFigures queries the system and MakeAboutFigures turns the numbers into text.
 * OnInitDialog loads the picture, showEvent fits the window to it and stores the client rectangle,
 * and paintEvent relies on both. The figures are not cached: each repaint queries them again.
 */
#include "app/AboutDialog.h"

#include "app/VexaLumoraApp.h"
#include "platform/Format.h"
#include "platform/ui/BitmapResource.h"
#include "resources/StringTable.h"

#include <QMouseEvent>
#include <QShowEvent>

namespace {

// Byte counts are full 64-bit figures here, so machines with more than 4 GB show their real memory.
int Megabytes(std::uint64_t bytes) { return static_cast<int>(bytes >> 20); }

} // namespace

AboutFigures MakeAboutFigures(const vx::MemoryStatus& memory, bool diskRead, std::uint64_t freeBytesForUser)
{
    AboutFigures f;
    f.values[0] = vx::Format(u"%d", Megabytes(memory.totalPhys));
    f.values[1] = vx::Format(u"%d", Megabytes(memory.availPhys));
    // Each part loses its fraction before the addition, so 1.5 MB plus 1.5 MB prints 2, not 3.
    f.values[2] = vx::Format(u"%d", Megabytes(memory.totalPageFile) + Megabytes(memory.totalPhys));
    f.values[3] = vx::Format(u"%d", Megabytes(memory.availPageFile) + Megabytes(memory.availPhys));
    f.values[4] = diskRead ? vx::Format(u"%0.1f", static_cast<double>(freeBytesForUser) / 1073741824.0)
                           : QStringLiteral("n/a");
    return f;
}

AboutFigures ReadAboutFigures(const QString& imageRoot)
{
    // A root without a trailing separator (a network share) still names its file system.
    const QString path = imageRoot.endsWith(u'/') ? imageRoot : imageRoot + u'/';
    // This starting value is not printed after a failed query, because read is then false and
    // MakeAboutFigures chooses the text instead.
    std::uint64_t freeForUser = ~std::uint64_t{0};
    std::uint64_t total = 0;
    std::uint64_t totalFree = 0;
    const bool read = vx::GetDiskFreeSpace(path, freeForUser, total, totalFree);
    return MakeAboutFigures(vx::GetMemoryStatus(), read, freeForUser);
}

CAboutDialog::CAboutDialog(QWidget* parent) : CDialog(5445, parent) {}

CAboutDialog::~CAboutDialog() = default;

BOOL CAboutDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (!m_bSplash)
        SetTopMost(TRUE);
    // showEvent takes the window size from this bitmap, so it has to be loaded before the dialog
    // is shown.
    vx::res::LoadBitmap(m_bmpPicture, 5006);
    return TRUE;
}

void CAboutDialog::showEvent(QShowEvent* e)
{
    CDialog::showEvent(e);
    // The client area takes exactly the picture's size.
    const CSize picture = m_bmpPicture.GetSize();
    // An empty size leaves the window as it was instead of shrinking it to nothing.
    if (picture.cx > 0 && picture.cy > 0)
        setFixedSize(picture.cx, picture.cy);
    // Centring depends on the final size, and so does the stored client rectangle, so both follow
    // the resize.
    CenterWindow();
    GetClientRect(&m_rcClient);
}

void CAboutDialog::paintEvent(QPaintEvent*)
{
    CPaintDC dc(this);
    {
        CDC memory;
        if (!memory.CreateCompatibleDC(&dc))
            return;
        CBitmap* old = memory.SelectObject(&m_bmpPicture);
        const CSize picture = m_bmpPicture.GetSize();
        dc.BitBlt(0, 0, picture.cx, picture.cy, &memory, 0, 0, SRCCOPY);
        // The picture is taken out of the memory DC before that DC goes, since the member bitmap
        // is needed again at the next paint.
        memory.SelectObject(old);
        memory.DeleteDC();
    }

    CFont font;
    font.CreateFont(12, 0, 0, 0, FW_EXTRABOLD, 0, 0, 0, 0, 0, 0, 0, 0, QStringLiteral("Arial"));
    CFont* oldFont = dc.SelectObject(&font);
    const COLORREF oldText = dc.GetTextColor();
    const COLORREF oldBack = dc.GetBkColor();
    dc.SetBkMode(TRANSPARENT);

    const CSize sample = dc.GetTextExtent(QStringLiteral("99999999"));
    const int w = sample.cx;
    const int h = sample.cy + 1;
    RECT client = m_rcClient;
    // The stored rectangle is empty until showEvent has filled it, so an earlier paint asks the
    // window directly.
    if (client.right <= client.left)
        GetClientRect(&client);
    const int right = client.right;
    const int height = client.bottom - client.top;

    // The figures of the moment of painting.
    const AboutFigures figures = ReadAboutFigures(theApp.m_szImageRoot);
    for (int row = 0; row < 5; ++row) {
        // Five rows start six row heights above the bottom, leaving one blank row below. With
        // height 300 and h 13 the tops run from 222 to 274 and the last row ends at 287.
        const int top = height - 6 * h + row * h;
        // The label box is 400 wide and ends 5 pixels before the value column. With right 600 and
        // w 60 it spans 135 to 535, and the value spans 540 to 600.
        RECT label{right - w - 405, top, right - w - 5, top + h};
        dc.SetTextColor(RGB(255, 128, 0));
        dc.DrawText(vx::res::LoadString(AboutFigures::kLabelIds[row]), &label, DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX);
        RECT value{right - w, top, right, top + h};
        dc.SetTextColor(RGB(255, 160, 0));
        dc.DrawText(figures.values[static_cast<size_t>(row)], &value, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
    }

    dc.SetBkColor(oldBack);
    dc.SetTextColor(oldText);
    dc.SelectObject(oldFont);
    font.DeleteObject();
}

void CAboutDialog::mousePressEvent(QMouseEvent* e)
{
    // Posting queues the close, so this handler and the base class finish with the event first.
    if (e->button() == Qt::LeftButton)
        PostMessage(WM_CLOSE);
    CDialog::mousePressEvent(e);
}
