#include "sim/state_file.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace sim {

namespace {

// Trailer: magic, format version, mode, mark, then a CRC-16 of everything
// before it, so a damaged flash copy is not taken for the device's flash.
const QByteArray kMagic("KEST", 4);
constexpr char kFormatVersion = 1;
constexpr int kTrailerSize = 4 + 1 + 1 + 1 + 2;
constexpr int kFileSize = static_cast<int>(kFlashSize) + kTrailerSize;

quint16 checksum(const QByteArray &bytes, int length)
{
    return qChecksum(bytes.constData(), static_cast<uint>(length));
}

std::string quoted(const std::string &path)
{
    return "\"" + path + "\"";
}

} // namespace

std::optional<PersistedState> load_state(const std::string &path, std::string *problem)
{
    problem->clear();
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) {
        if (errno != ENOENT)
            *problem = "cannot read " + quoted(path) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    QByteArray bytes(kFileSize + 1, '\0');
    bytes.resize(static_cast<int>(std::fread(bytes.data(), 1, static_cast<size_t>(bytes.size()), file.get())));
    if (std::ferror(file.get())) {
        *problem = "cannot read " + quoted(path) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    auto corrupt = [&](const std::string &why) -> std::optional<PersistedState> {
        *problem = quoted(path) + " is not a simulator state file (" + why + ")";
        return std::nullopt;
    };
    if (bytes.size() != kFileSize) {
        // Only one byte more than a state file is read; the size is the file's own.
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        return corrupt((error ? std::to_string(bytes.size()) : std::to_string(size)) + " bytes instead of " +
                       std::to_string(kFileSize));
    }
    const int trailer = static_cast<int>(kFlashSize);
    if (bytes.mid(trailer, 4) != kMagic)
        return corrupt("no trailer");
    if (bytes[trailer + 4] != kFormatVersion)
        return corrupt("format version " + std::to_string(static_cast<unsigned char>(bytes[trailer + 4])));
    const quint16 stored = static_cast<quint16>(static_cast<unsigned char>(bytes[kFileSize - 2]) |
                                                static_cast<unsigned char>(bytes[kFileSize - 1]) << 8);
    if (stored != checksum(bytes, kFileSize - 2))
        return corrupt("checksum mismatch");
    const char mode = bytes[trailer + 5];
    const char mark = bytes[trailer + 6];
    if ((mode != 0 && mode != 1) || (mark != 0 && mark != 1))
        return corrupt("bad mode or mark");

    PersistedState state;
    std::copy(bytes.constBegin(), bytes.constBegin() + trailer, state.flash.begin());
    state.bootloader = mode == 1;
    state.validity_mark = mark == 1;
    return state;
}

bool save_state(const std::string &path, const PersistedState &state, std::string *problem)
{
    QByteArray bytes(reinterpret_cast<const char *>(state.flash.data()), static_cast<int>(state.flash.size()));
    bytes += kMagic;
    bytes += kFormatVersion;
    bytes += static_cast<char>(state.bootloader ? 1 : 0);
    bytes += static_cast<char>(state.validity_mark ? 1 : 0);
    const quint16 sum = checksum(bytes, bytes.size());
    bytes += static_cast<char>(sum & 0xFF);
    bytes += static_cast<char>(sum >> 8);

    // The temporary file lives in the same folder, so the rename cannot cross
    // file systems. No sync to disk: a crash must not leave half a file, but
    // surviving power loss is more than a simulator needs, and it is slow.
    static std::atomic<unsigned> serial{0};
    const QString temporary = QString("%1.%2-%3.tmp")
                                  .arg(QString::fromStdString(path))
                                  .arg(QCoreApplication::applicationPid())
                                  .arg(serial++);
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size() ||
        !file.flush()) {
        *problem = "cannot write " + quoted(path) + ": " + file.errorString().toStdString();
        file.remove();
        return false;
    }
    file.close();
    if (std::rename(QFile::encodeName(temporary).constData(), path.c_str()) != 0) {
        *problem = "cannot replace " + quoted(path) + ": " + std::strerror(errno);
        file.remove();
        return false;
    }
    return true;
}

} // namespace sim
