// The viewer library's sources grow with the subsystems; this keeps the library non-empty until then.
namespace vx { int ViewerLibraryAnchor() { return 0; } }
