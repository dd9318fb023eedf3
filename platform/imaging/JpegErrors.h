// libjpeg's fatal errors for the JPEG reader and writer: error_exit must not return, so it jumps back to the code
// that set the jump (which then releases the library's object); warnings and messages are not shown.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace vx::imaging::detail {

struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

inline void OnJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

inline void OnJpegMessage(j_common_ptr) {}

// The library's error handling through `errors`: call before creating the object, then setjmp(errors.jump).
inline jpeg_error_mgr* InstallJpegErrors(JpegErrorManager& errors)
{
    jpeg_error_mgr* err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnJpegError;
    errors.base.output_message = OnJpegMessage;
    return err;
}

} // namespace vx::imaging::detail
