/*
 * Unpacks gzip data held in memory into a file and returns the hex SHA-256 digest of the unpacked
 * bytes. A loop inflates into one fixed buffer, checks the output limit, and only then hashes and
 * writes the same bytes, so nothing beyond the limit reaches the file. The descriptor and the
 * inflate state belong to one holder whose destructor releases them. After a failure past the
 * opening step, the destination stays on disk with whatever was written.
 */
#include "kiroe/platform/gzip.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "kiroe/platform/crypto.hpp"

namespace kiroe::platform {
namespace {

std::unexpected<GunzipError> fail(GunzipErrorKind kind, std::string message) {
  return std::unexpected(GunzipError{kind, std::move(message)});
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  // A write may take fewer bytes than asked, so the rest is offered again, and an interrupted call
  // is repeated. On failure errno is left as write set it, for the caller's message.
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Closes the file and ends the inflate stream on every path out.
struct Resources {
  int fd = -1;
  z_stream zs{};
  // Set only after inflateInit2 succeeds, so the destructor does not end a stream that was never
  // started.
  bool inflating = false;
  ~Resources() {
    if (inflating) inflateEnd(&zs);
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::expected<std::string, GunzipError> gunzip_to_file(std::string_view compressed,
                                                       const std::filesystem::path& destination,
                                                       std::uint64_t max_output_bytes) {
  if (compressed.empty()) return fail(GunzipErrorKind::EmptyInput, "empty gzip input");
  Resources r;
  // Any existing file is truncated here, which is why empty input is refused first. A newly
  // created file is accessible to its owner only.
  r.fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (r.fd < 0) return fail(GunzipErrorKind::Io, "cannot create " + destination.string() + ": " + std::strerror(errno));
  // 15 + 16: a gzip wrapper only; a raw zlib stream is refused.
  if (inflateInit2(&r.zs, 31) != Z_OK) return fail(GunzipErrorKind::StartFailed, "inflateInit2 failed");
  r.inflating = true;
  r.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  // zlib counts input in 32-bit units; the downloads are limited far below 4 GiB.
  r.zs.avail_in = static_cast<uInt>(compressed.size());

  Sha256 digest;
  std::uint64_t total = 0;
  std::vector<unsigned char> out(kGunzipChunkBytes);
  for (;;) {
    r.zs.next_out = out.data();
    r.zs.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&r.zs, Z_NO_FLUSH);
    const std::size_t produced = out.size() - r.zs.avail_out;
    if (produced > 0) {
      // Comparing by subtraction keeps the sum from overflowing. With a limit of 100, 60 bytes
      // written and 50 produced, 60 > 100 - 50 refuses the chunk.
      if (produced > max_output_bytes || total > max_output_bytes - produced) {
        return fail(GunzipErrorKind::TooLarge,
                    "decompressed output exceeds " + std::to_string(max_output_bytes) + " bytes");
      }
      total += produced;
      digest.update(std::string_view(reinterpret_cast<const char*>(out.data()), produced));
      if (!write_all(r.fd, out.data(), produced)) {
        return fail(GunzipErrorKind::Io, "cannot write " + destination.string() + ": " + std::strerror(errno));
      }
    }
    // Tested after the write because the call that reaches the end of the stream can also deliver
    // the last bytes.
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR, zlib's answer when it can make no progress, ends up here too, so input that was
    // cut short does not loop.
    if (rc != Z_OK) return fail(GunzipErrorKind::Corrupt, "corrupt or truncated gzip stream");
    if (produced == 0 && r.zs.avail_in == 0) return fail(GunzipErrorKind::Corrupt, "truncated gzip stream");
  }
  if (total == 0) return fail(GunzipErrorKind::EmptyOutput, "gzip stream holds no data");
  // The digest is returned only once the file's contents have been flushed, so a caller that has a
  // digest also has the data on disk.
  if (::fsync(r.fd) != 0) {
    return fail(GunzipErrorKind::Io, "cannot flush " + destination.string() + ": " + std::strerror(errno));
  }
  return digest.finish_hex();
}

}  // namespace kiroe::platform
