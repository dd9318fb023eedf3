// Named shared memory between this program and a partner program: POSIX shared-memory objects, each created by this
// process under a name nobody else can have chosen (a stem, the process id and a random part), readable and
// writable by this user only (mode 0600). A name that already exists is never reused: creation fails instead.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

#include <cstddef>

namespace vx {

class SharedMemoryObject {
public:
    SharedMemoryObject() = default;
    // Closes the descriptor and unmaps; the object and its name stay until Unlink.
    ~SharedMemoryObject();
    SharedMemoryObject(SharedMemoryObject&& other) noexcept;
    SharedMemoryObject& operator=(SharedMemoryObject&& other) noexcept;
    SharedMemoryObject(const SharedMemoryObject&) = delete;
    SharedMemoryObject& operator=(const SharedMemoryObject&) = delete;

    // Creates the object `name` ("/" and at most 250 further characters, no other "/") exclusively with mode 0600,
    // gives it `size` bytes and checks (by its status) that it is this user's regular object of that size and mode.
    // FALSE with the thread's last error set; nothing is left behind then.
    bool Create(const QString& name, std::size_t size);
    // Maps the whole object for reading and writing; null on failure. A second call returns the same view.
    void* Map();
    void Unmap();
    // Closes the descriptor (a view stays usable).
    void Close();
    // Removes the name; the memory goes once no process maps it any more.
    bool Unlink();

    bool IsCreated() const { return !m_name.isEmpty(); }
    const QString& Name() const { return m_name; }
    std::size_t Size() const { return m_size; }

private:
    void Reset();

    int m_fd = -1;
    void* m_view = nullptr;
    std::size_t m_size = 0;
    QString m_name;
};

// A fresh name prefix for one hand-off: "/<stem>.<process id>.<16 random hex digits>.".
QString NewSharedMemoryPrefix(const QString& stem);
// Removes the objects named with `stem` by processes that no longer run (names "<stem>.<id>.", this user's only).
// Returns how many were removed.
int RemoveStaleSharedMemory(const QString& stem);
// The folder where this system shows its shared-memory objects as files (for checks of mode and presence).
QString SharedMemoryFolder();

} // namespace vx
