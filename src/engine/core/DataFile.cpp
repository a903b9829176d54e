#include "engine/core/DataFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

namespace {

// Closes a descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

Error Refused(std::string_view shown, std::string_view what) {
  return Error{std::string(shown) + ": " + std::string(what)};
}

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not a file";
  if (S_ISFIFO(mode)) return "is a FIFO, not a file";
  if (S_ISSOCK(mode)) return "is a socket, not a file";
  return "is a device, not a file";
}

}  // namespace

Result<std::string> ReadDataFile(const std::filesystem::path& path, std::string_view shown, std::uintmax_t maxBytes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the kind is checked
  // on the open descriptor, so the file cannot change between check and read.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return Refused(shown, std::string("cannot open the file (") + std::strerror(errno) + ")");
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0)
    return Refused(shown, std::string("cannot read the file (") + std::strerror(errno) + ")");
  if (!S_ISREG(info.st_mode)) return Refused(shown, KindOf(info.st_mode));
  const auto size = static_cast<std::uintmax_t>(info.st_size);
  if (size > maxBytes)
    return Refused(shown, std::to_string(size) + " bytes, more than the limit of " + std::to_string(maxBytes) + " bytes");

  std::string text(static_cast<std::size_t>(size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Refused(shown, std::string("cannot read the file (") + std::strerror(errno) + ")");
    if (n == 0) break;  // shrank while being read: what is there is the file
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  return text;
}

}  // namespace engine
