#pragma once

#include <unistd.h>

#include <cerrno>

namespace Kestrel {

// Owns one POSIX file descriptor and closes it when it goes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int descriptor) : _descriptor(descriptor) {}
  ~FileDescriptor() {
    if (_descriptor >= 0) {
      ::close(_descriptor);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return _descriptor; }
  bool IsOpen() const { return _descriptor >= 0; }

  // Closes now so that a failure to flush is seen; returns errno or 0.
  int Close() {
    const int result = ::close(_descriptor);
    _descriptor = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int _descriptor;
};

}  // namespace Kestrel
