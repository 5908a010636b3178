// ImageFile: the file object over one-byte system requests, and the mapping
// of the system's errors onto the PC's file codes.
#include "console/image_file.h"

#include <cerrno>
#include <cstdint>

#include "console/io_codes.h"
#include "system/posix_file.h"
#include "system/standard_streams.h"

namespace prog48 {

std::uint16_t fileErrorCode(int error, FileRequest request, bool directoryExists) {
  // The medium or the device, whatever the request.
  switch (error) {
    case EFBIG:  // the byte was not stored: the file can grow no further
      return ERR_DISK_FULL;
    case ENOSPC:
    case EDQUOT:
      // A name that finds no room is a directory that takes no further entry.
      return request == FileRequest::Create ? ERR_ACCESS_DENIED : ERR_DISK_FULL;
    case EROFS:
      return ERR_WRITE_PROTECTED;
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV:
      return ERR_DRIVE_NOT_READY;
    case EIO:
      return ERR_GENERAL_FAILURE;
    default:
      break;
  }
  if (request == FileRequest::Transfer) return ERR_OTHER_FAILURE;
  switch (error) {
    case ENOENT:
      // Opening: the file or a directory on its path is missing. Creating: only a directory can be.
      return (request == FileRequest::Open && directoryExists) ? ERR_FILE_NOT_FOUND : ERR_PATH_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
      return ERR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return ERR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return ERR_ACCESS_DENIED;
    default:
      return ERR_OTHER_FAILURE;
  }
}

ImageFile::~ImageFile() {
  // An operation always closes its file; this only guards an early unwinding.
  if (state_ == State::Open && !standardStream_) posix_file::close(fd_);
}

void ImageFile::assignName(std::string_view name) {
  if (state_ == State::Open && !standardStream_) posix_file::close(fd_);
  name_.assign(name.substr(0, MAX_FILE_NAME_CHARS));
  state_ = State::Closed;
  fd_ = -1;
  standardStream_ = false;
}

void ImageFile::fail(FileRequest request, int error) {
  const bool directoryExists =
      request == FileRequest::Open && error == ENOENT ? posix_file::directoryOfExists(name_) : false;
  systemError_ = error;
  status_.store(fileErrorCode(error, request, directoryExists));
}

void ImageFile::openAs(FileRequest request) {
  if (state_ == State::Unbound) {
    status_.store(ERR_NOT_ASSIGNED);
    return;
  }
  if (state_ == State::Open) closeFile();
  if (name_.empty()) {
    // A stream closed when the program started is not open: its transfers fail with 103.
    const bool creating = request == FileRequest::Create;
    if (creating ? standard_streams::outputWasClosed() : standard_streams::inputWasClosed()) return;
    fd_ = creating ? posix_file::STANDARD_OUTPUT : posix_file::STANDARD_INPUT;
    standardStream_ = true;
    mayBlock_ = posix_file::mayBlock(fd_);
    state_ = State::Open;
    return;
  }
  const auto outcome =
      request == FileRequest::Create ? posix_file::createTruncate(name_) : posix_file::openReadWrite(name_);
  if (outcome.result < 0) {
    fail(request, outcome.error);
    return;
  }
  fd_ = outcome.result;
  standardStream_ = false;
  mayBlock_ = posix_file::mayBlock(fd_);
  state_ = State::Open;
}

void ImageFile::createFile() { openAs(FileRequest::Create); }

void ImageFile::openFile() { openAs(FileRequest::Open); }

std::int32_t ImageFile::fileSize() {
  if (state_ != State::Open) {
    status_.store(ERR_NOT_OPEN);
    return 0;
  }
  std::int64_t bytes = 0;
  // A standard input may have been read from already (W, then C on the same
  // redirected file): what is left of it is its length.
  const auto outcome = posix_file::length(fd_, bytes, standardStream_);
  if (outcome.result < 0) {
    // A pipe or terminal cannot tell its length: fail rather than read nothing and call it done.
    fail(FileRequest::Transfer, outcome.error);
    return 0;
  }
  // A length past the signed 32-bit range is reported as its largest value, not
  // wrapped into a small or negative count.
  return bytes > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(bytes);
}

void ImageFile::readFileByte(std::uint8_t& destination) {
  if (state_ != State::Open) {
    status_.store(ERR_NOT_OPEN);
    return;
  }
  std::uint8_t byte = 0;
  const auto outcome = posix_file::readOne(fd_, byte, mayBlock_);
  if (outcome.result < 0) {
    fail(FileRequest::Transfer, outcome.error);
  } else if (outcome.result == 0) {
    status_.store(ERR_END_OF_FILE);
  } else {
    destination = byte;
  }
}

void ImageFile::writeFileByte(std::uint8_t value) {
  if (state_ != State::Open) {
    status_.store(ERR_NOT_OPEN);
    return;
  }
  const auto outcome = posix_file::writeOne(fd_, value, mayBlock_);
  if (outcome.result < 0) {
    fail(FileRequest::Transfer, outcome.error);
  } else if (outcome.result == 0) {
    status_.store(ERR_DISK_FULL);
  }
}

void ImageFile::closeFile() {
  if (state_ != State::Open) {
    status_.store(ERR_NOT_OPEN);
    return;
  }
  if (!standardStream_) {
    const auto outcome = posix_file::close(fd_);
    if (outcome.result < 0) fail(FileRequest::Transfer, outcome.error);
  }
  fd_ = -1;
  standardStream_ = false;
  state_ = State::Closed;
}

}  // namespace prog48
