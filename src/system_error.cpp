#include "system_error.h"

#include <cerrno>
#include <cstring>

namespace {

const char* errno_name(int error_number) {
  switch (error_number) {
    case EPERM: return "EPERM";
    case ENOENT: return "ENOENT";
    case EIO: return "EIO";
    case EBADF: return "EBADF";
    case ENOMEM: return "ENOMEM";
    case EACCES: return "EACCES";
    case EFAULT: return "EFAULT";
    case EBUSY: return "EBUSY";
    case EEXIST: return "EEXIST";
    case EXDEV: return "EXDEV";
    case ENOTDIR: return "ENOTDIR";
    case EISDIR: return "EISDIR";
    case EINVAL: return "EINVAL";
    case ENFILE: return "ENFILE";
    case EMFILE: return "EMFILE";
    case ETXTBSY: return "ETXTBSY";
    case EFBIG: return "EFBIG";
    case ENOSPC: return "ENOSPC";
    case ESPIPE: return "ESPIPE";
    case EROFS: return "EROFS";
    case EMLINK: return "EMLINK";
    case EPIPE: return "EPIPE";
    case ENAMETOOLONG: return "ENAMETOOLONG";
    case ELOOP: return "ELOOP";
    case EDQUOT: return "EDQUOT";
    case EAGAIN: return "EAGAIN";
    case EINTR: return "EINTR";
    case ENXIO: return "ENXIO";
    case ENODEV: return "ENODEV";
    case ECONNRESET: return "ECONNRESET";
    default: return "unknown kind";
  }
}

}  // namespace

std::string describe_system_error(int error_number) {
  return "error " + std::to_string(error_number) + " (" + errno_name(error_number) +
         "): " + std::strerror(error_number);
}
