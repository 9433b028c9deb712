/*
 * Builds a complete WAV file as a byte string and writes it to disk through a temporary file.
 * wav_mono16_bytes lays out the header and then the converted samples. Once the temporary file
 * exists, write_wav_mono16 keeps the first system error in err, which skips the remaining writes
 * and the rename and leads to the clean-up at the end.
 */
#include "velqa-shell-desktop/platform/wav.hpp"
#include "velqa-base/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace velqa::shell {

namespace {

void put(std::string& out, std::uint32_t v, int bytes) {
    // Low byte first, as RIFF wants: 44100 (0xAC44) in 4 bytes becomes 44 AC 00 00.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string error_text(const std::filesystem::path& p, int err) { return p.string() + ": " + base::system_error_text(err); }

}  // namespace

std::int16_t wav_sample_value(float x) {
    if (!std::isfinite(x)) return 0;
    // 0.5 becomes 16383 and -1 becomes -32767, so -32768 is never produced.
    return static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
}

std::string wav_mono16_bytes(std::span<const float> samples) {
    const auto data = static_cast<std::uint32_t>(2 * samples.size());
    std::string out;
    out.reserve(kWavHeaderBytes + data);
    out += "RIFF";
    // The RIFF size leaves out the file's first 8 bytes: 3 samples give data 6, size 42 and a file
    // of 50 bytes.
    put(out, 36 + data, 4);
    out += "WAVEfmt ";
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, 1, 2);
    put(out, 44100, 4);
    put(out, 88200, 4);
    put(out, 2, 2);
    put(out, 16, 2);
    out += "data";
    put(out, data, 4);
    for (float x : samples) put(out, static_cast<std::uint16_t>(wav_sample_value(x)), 2);
    return out;
}

std::expected<void, std::string> write_wav_mono16(const std::filesystem::path& path, std::span<const float> samples) {
    const std::string bytes = wav_mono16_bytes(samples);
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
    // Staying in the target's directory keeps the rename within one file system. mkstemp fills in
    // the X characters in place, so tmpl then names the real file.
    std::string tmpl = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return std::unexpected(error_text(tmpl, errno));
    int err = 0;
    if (::fchmod(fd, 0644) != 0) err = errno;
    for (std::size_t done = 0; !err && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 counts as an I/O error, since retrying it could loop for ever.
        if (n <= 0)
            err = n < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    // A delayed write error may surface only at close, so it is checked before the rename.
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(tmpl.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        ::unlink(tmpl.c_str());
        return std::unexpected(error_text(path, err));
    }
    return {};
}

}  // namespace velqa::shell
