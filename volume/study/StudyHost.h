// What the study logic needs of the program that holds the loaded study (the application object): the inputs of
// the engines, the program's copy of the slice table and its message boxes. The application registers itself at
// start-up. The base class is the stand-in used while none is registered: the engines get an empty inputs record,
// there is no program table to fill, and a box goes straight to the UI service with its texts from the string table.
#pragma once

#include "platform/WinTypes.h"
#include "volume/AppInputs.h"

#include <QString>

class QWidget;
struct SliceOrderEntry;

class CStudyHost {
public:
    virtual ~CStudyHost() = default;
    // The loaded volume, its sizes and range, the window/level and view-mode tables and the paths (AppInputs).
    virtual AppInputs ReadAppInputs();
    // The program's slice table (kSliceOrderRows rows) that a folder scan fills; null when there is none.
    virtual SliceOrderEntry* GetSliceOrderTable();
    // Text and caption from the string table, shown over `owner` (null: the active window); the button pressed.
    // Callable from any thread.
    virtual int MessageBoxFromIds(QWidget* owner, UINT textId, UINT captionId, UINT style);
    virtual int MessageBoxWithCaptionId(QWidget* owner, const QString& text, UINT captionId, UINT style);
};

// Registers the host (null: back to none). The caller keeps ownership and unregisters before it goes away.
void SetStudyHost(CStudyHost* host);
// The registered host, or the stand-in (the base class) while none is registered.
CStudyHost& GetStudyHost();
