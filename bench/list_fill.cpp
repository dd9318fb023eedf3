// Speed of the report-view list control that the study list fills: filling 1,000, 10,000 and 50,000 rows of 11
// columns (item data on every row) and then selecting half of them one by one with SetItemState, each selection
// reported to the owner; next to filling a plain QStandardItemModel of the same size.
//
// Usage: list_fill [runs]   (default 3 timed runs after one warm-up; each figure is the median)
// Prints per size "fill_<rows>: <ms> ms", "select_half_<rows>: <ms> ms", "qt_model_fill_<rows>: <ms> ms" and
// "ratio fill_vs_qt_<rows>: <x>"; the goal is within 2x of the plain model and linear in the rows.

#include "bench/BenchTiming.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/Wnd.h"

#include <QApplication>
#include <QStandardItemModel>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kColumns = 11;

class Owner : public CWnd {
public:
    long changes = 0;

protected:
    BOOL OnNotify(UINT, NMHDR* hdr, LRESULT*) override
    {
        if (hdr->code == LVN_ITEMCHANGED)
            ++changes;
        return TRUE;
    }
};

void Fill(CListCtrl& list, int rows)
{
    list.DeleteAllItems();
    list.SetItemCount(rows);
    for (int r = 0; r < rows; ++r) {
        const int at = list.InsertItem(r, QStringLiteral("Patient %1").arg(r));
        for (int c = 1; c < kColumns; ++c)
            list.SetItemText(at, c, QStringLiteral("%1.%2").arg(r).arg(c));
        list.SetItemData(at, static_cast<DWORD_PTR>(r));
    }
}

void FillModel(QStandardItemModel& model, int rows)
{
    model.clear();
    model.setColumnCount(kColumns);
    for (int r = 0; r < rows; ++r) {
        QList<QStandardItem*> row;
        row.reserve(kColumns);
        row.append(new QStandardItem(QStringLiteral("Patient %1").arg(r)));
        row.back()->setData(r, Qt::UserRole);
        for (int c = 1; c < kColumns; ++c)
            row.append(new QStandardItem(QStringLiteral("%1.%2").arg(r).arg(c)));
        model.appendRow(row);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

    Owner owner;
    owner.resize(800, 600);
    QWidget* w = vx::ui::CreateControl(&owner, &owner, vx::res::ControlKind::ListView, 5310, QString(),
                                       LVS_REPORT | LVS_SHOWSELALWAYS, QRect(0, 0, 800, 600));
    CListCtrl list(w);
    for (int c = 0; c < kColumns; ++c)
        list.InsertColumn(c, QStringLiteral("Column %1").arg(c), LVCFMT_LEFT, 70);
    QStandardItemModel model;

    for (int rows : {1000, 10000, 50000}) {
        const double fill = vx::bench::MedianMs(runs, [&] { Fill(list, rows); });
        const double select = vx::bench::MedianMs(
            runs,
            [&] {
                for (int r = 0; r < rows; r += 2)
                    list.SetItemState(r, LVIS_SELECTED, LVIS_SELECTED);
                QCoreApplication::processEvents();   // the view takes the selection over
            },
            [&] {
                list.SetItemState(-1, 0, LVIS_SELECTED);
                QCoreApplication::processEvents();
            });
        const double plain = vx::bench::MedianMs(runs, [&] { FillModel(model, rows); });
        std::printf("fill_%d: %.1f ms\n", rows, fill);
        std::printf("select_half_%d: %.1f ms\n", rows, select);
        std::printf("qt_model_fill_%d: %.1f ms\n", rows, plain);
        std::printf("ratio fill_vs_qt_%d: %.2f\n", rows, plain > 0 ? fill / plain : 0.0);
        std::fflush(stdout);
    }
    std::printf("changes_reported: %ld\n", owner.changes);
    return 0;
}
