/*
 * Reads and writes backup media held as whole files: a media mark, then sets, each a CRC-guarded
 * header, fixed-size pages and an end mark with a CRC over all page data. scanMedia is the common
 * walk behind BackupWriter::open, readBackupHeaders and readBackupSet; it finds each set's pages
 * from its header's image size. BackupWriter adds one set per use through open, writeHeader,
 * writePages and finish, flushing every piece. Errno values become the Windows error numbers and
 * texts SQL Server reports.
 */
#include "engine/BackupMedia.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/Binary.h"

namespace standin {
namespace {

constexpr char kMediaMark[] = "QKSTMDA1";
constexpr std::size_t kMediaMarkBytes = 8;
constexpr std::uint32_t kSetMark = 0x54455342;  // "BSET"
constexpr std::uint32_t kEndMark = 0x444E4542;  // "BEND"

std::string encodeHeader(const BackupSetHeader& header) {
    binary::Writer out;
    for (const std::string* text :
         {&header.databaseName, &header.backupName, &header.description, &header.serverName,
          &header.productVersion, &header.databaseCreated, &header.backupStart,
          &header.backupFinish}) {
        out.text(*text);
    }
    out.u8(header.copyOnly);
    out.u8(header.checksums);
    out.u8(header.readOnly);
    out.u64(header.imageBytes);
    out.u32(static_cast<std::uint32_t>(header.files.size()));
    for (const BackupFileInfo& file : header.files) {
        out.text(file.logicalName);
        out.text(file.physicalName);
        out.u8(static_cast<std::uint8_t>(file.type));
        out.i64(file.pages);
    }
    return out.take();
}

// The reads are not checked one by one; the result rests on the file-count bound and on ok() and
// atEnd() at the end, so a cut or overlong header is refused as a whole.
bool decodeHeader(const std::string& bytes, BackupSetHeader& header) {
    binary::Reader in(bytes);
    for (std::string* text : {&header.databaseName, &header.backupName, &header.description,
                              &header.serverName, &header.productVersion, &header.databaseCreated,
                              &header.backupStart, &header.backupFinish}) {
        in.text(*text);
    }
    std::uint8_t copyOnly = 0, checksums = 0, readOnly = 0;
    std::uint32_t files = 0;
    in.u8(copyOnly);
    in.u8(checksums);
    in.u8(readOnly);
    in.u64(header.imageBytes);
    // More than 64 files is taken as damage, which keeps a corrupt count from growing the file
    // list without bound.
    if (!in.u32(files) || files > 64) return false;
    header.copyOnly = copyOnly != 0;
    header.checksums = checksums != 0;
    header.readOnly = readOnly != 0;
    header.files.resize(files);
    for (BackupFileInfo& file : header.files) {
        std::uint8_t type = 0;
        in.text(file.logicalName);
        in.text(file.physicalName);
        in.u8(type);
        in.i64(file.pages);
        file.type = static_cast<char>(type);
    }
    return in.ok() && in.atEnd();
}

std::size_t pageStride(bool checksums) {
    return kBackupPageBytes + (checksums ? 4 : 0);
}

// Where one set lies in the media's bytes.
struct SetLayout {
    BackupSetHeader header;
    std::size_t pagesOffset = 0;
    std::size_t pages = 0;
    bool finished = false;
    std::uint32_t streamCrc = 0;
};

// Walks every set of the media. A set cut short (a failed backup, a truncated file) ends
// the walk as an unfinished set; anything else out of shape is NotMedia.
bool scanMedia(const std::string& bytes, std::vector<SetLayout>& sets, MediaError& error) {
    sets.clear();
    if (bytes.size() < kMediaMarkBytes || bytes.compare(0, kMediaMarkBytes, kMediaMark) != 0) {
        error.fault = MediaFault::NotMedia;
        return false;
    }
    std::size_t pos = kMediaMarkBytes;
    while (pos < bytes.size()) {
        binary::Reader in(std::string_view(bytes).substr(pos));
        std::uint32_t mark = 0, headerCrc = 0;
        std::string headerBytes;
        SetLayout set;
        if (!in.u32(mark) || mark != kSetMark || !in.text(headerBytes) || !in.u32(headerCrc) ||
            headerCrc != binary::crc32(headerBytes) || !decodeHeader(headerBytes, set.header)) {
            error.fault = MediaFault::NotMedia;
            return false;
        }
        set.header.position = static_cast<int>(sets.size() + 1);
        set.pagesOffset = pos + in.position();
        set.pages = BackupWriter::pageCount(set.header.imageBytes);
        // The page area's length follows from the header alone: pageCount(imageBytes) pages of
        // pageStride bytes each, 8192 or 8196.
        const std::size_t pagesEnd = set.pagesOffset + set.pages * pageStride(set.header.checksums);
        binary::Reader tail(pagesEnd <= bytes.size() ? std::string_view(bytes).substr(pagesEnd)
                                                     : std::string_view());
        std::uint32_t end = 0;
        // A failed backup stops somewhere in its pages, so a set whose page area runs past the
        // file's end, or lacks the end mark and stream CRC, counts as unfinished.
        set.finished = pagesEnd <= bytes.size() && tail.u32(end) && tail.u32(set.streamCrc);
        // End data that is present but carries the wrong mark is foreign bytes, not a cut set, so
        // the whole file is NotMedia.
        if (set.finished && end != kEndMark) {
            error.fault = MediaFault::NotMedia;
            return false;
        }
        // setBytes spans from the set mark through the stream CRC: the header record, the page
        // area and 8 more bytes.
        if (set.finished) set.header.setBytes = pagesEnd + tail.position() - pos;
        sets.push_back(set);
        // Nothing can follow an unfinished set, so the walk stops with it as the last entry.
        if (!set.finished) break;
        pos = pagesEnd + tail.position();
    }
    return true;
}

bool readWholeFile(const std::string& path, std::string& bytes, MediaError& error) {
    std::ifstream file(path, std::ios::binary);
    // A directory is refused separately; when the stream did open one, EISDIR is reported in place
    // of errno and maps to access denied.
    if (!file || std::filesystem::is_directory(path)) {
        error = osMediaError(MediaFault::CannotOpen, file ? EISDIR : errno, path);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

MediaError endOfFile() {
    MediaError error;
    error.fault = MediaFault::EndOfFile;
    error.osError = 38;
    error.osText = "Reached the end of the file.";
    return error;
}

}  // namespace

MediaError osMediaError(MediaFault fault, int errnoValue, const std::string& path) {
    MediaError error;
    error.fault = fault;
    std::error_code ec;
    const auto parent = std::filesystem::path(path).parent_path();
    switch (errnoValue) {
        case ENOENT:
        case ENOTDIR:
            // A missing file is error 2 when its folder exists or it has none, and error 3 when
            // the folder is missing; for /nope/x.bak with no /nope, the parent is no directory, so
            // 3. The error_code form keeps is_directory from throwing.
            if (parent.empty() || std::filesystem::is_directory(parent, ec)) {
                error.osError = 2;
                error.osText = "The system cannot find the file specified.";
            } else {
                error.osError = 3;
                error.osText = "The system cannot find the path specified.";
            }
            break;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            error.osError = 5;
            error.osText = "Access is denied.";
            break;
        case ENOSPC:
            error.osError = 112;
            error.osText = "There is not enough space on the disk.";
            break;
        case ENAMETOOLONG:
            error.osError = 206;
            error.osText = "The filename or extension is too long.";
            break;
        default:
            error.osError = 31;
            error.osText = "A device attached to the system is not functioning.";
    }
    return error;
}

BackupWriter::~BackupWriter() {
    if (file_) std::fclose(file_);
}

// At least one page, even for an empty image; 0 bytes give 1 page, 8192 give 1, 8193 give 2.
std::size_t BackupWriter::pageCount(std::uint64_t imageBytes) {
    return std::max<std::size_t>(
        1, static_cast<std::size_t>((imageBytes + kBackupPageBytes - 1) / kBackupPageBytes));
}

bool BackupWriter::open(const std::string& path, bool init, MediaError& error) {
    path_ = path;
    std::error_code ec;
    // Without INIT an existing file is scanned first: it must be media with its last set finished,
    // and the new set's position follows the sets already there.
    const bool append = !init && std::filesystem::exists(path, ec);
    if (append) {
        std::string bytes;
        std::vector<SetLayout> sets;
        if (!readWholeFile(path, bytes, error) || !scanMedia(bytes, sets, error)) return false;
        if (!sets.empty() && !sets.back().finished) {
            error = endOfFile();
            return false;
        }
        position_ = static_cast<int>(sets.size() + 1);
    }
    // This also refuses a directory given with INIT, where no scan ran.
    if (std::filesystem::is_directory(path, ec)) {
        error = osMediaError(MediaFault::CannotOpen, EISDIR, path);
        return false;
    }
    // wb truncates the file, so INIT discards every earlier set.
    file_ = std::fopen(path.c_str(), append ? "ab" : "wb");
    if (!file_) {
        error = osMediaError(MediaFault::CannotOpen, errno, path);
        return false;
    }
    // Only a newly started media gets the mark; an appended set goes straight after the last end
    // mark.
    return append || put(std::string(kMediaMark, kMediaMarkBytes), error);
}

bool BackupWriter::put(const std::string& bytes, MediaError& error) {
    // Flushing each piece makes a failure such as a full disk show at the call that caused it, and
    // keeps what was written so far on disk if the writer is dropped.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size() &&
        std::fflush(file_) == 0) {
        return true;
    }
    error = osMediaError(MediaFault::WriteFailed, errno, path_);
    return false;
}

bool BackupWriter::writeHeader(const BackupSetHeader& header, MediaError& error) {
    // writeHeader must precede writePages: it fixes whether pages get CRCs and restarts the stream
    // CRC for this set.
    checksums_ = header.checksums;
    streamCrc_ = 0;
    const std::string headerBytes = encodeHeader(header);
    binary::Writer out;
    out.u32(kSetMark);
    out.text(headerBytes);
    out.u32(binary::crc32(headerBytes));
    return put(out.bytes(), error);
}

bool BackupWriter::writePages(const std::string& image, std::size_t first, std::size_t end,
                              MediaError& error) {
    binary::Writer out;
    for (std::size_t page = first; page < end; ++page) {
        // Pages past the image's end are all zeros and the last partial page is padded; a
        // 10000-byte image gives page 0 full and page 1 with 1808 bytes and 6384 zeros.
        std::string bytes = page * kBackupPageBytes < image.size()
                                ? image.substr(page * kBackupPageBytes, kBackupPageBytes)
                                : std::string();
        bytes.resize(kBackupPageBytes, '\0');
        // The stream CRC chains over page data only, never the per-page CRCs, and is kept with or
        // without checksums.
        streamCrc_ = binary::crc32(bytes, streamCrc_);
        out.raw(bytes);
        if (checksums_) out.u32(binary::crc32(bytes));
    }
    return put(out.bytes(), error);
}

bool BackupWriter::finish(MediaError& error) {
    binary::Writer out;
    out.u32(kEndMark);
    out.u32(streamCrc_);
    const bool ok = put(out.bytes(), error);
    // The file is closed even when the end mark failed; a close failure is reported only if the
    // write succeeded, so the first error wins.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (ok && !closed) error = osMediaError(MediaFault::WriteFailed, errno, path_);
    return ok && closed;
}

bool readBackupHeaders(const std::string& path, std::vector<BackupSetHeader>& sets,
                       MediaError& error) {
    std::string bytes;
    std::vector<SetLayout> layout;
    if (!readWholeFile(path, bytes, error) || !scanMedia(bytes, layout, error)) return false;
    sets.clear();
    for (const SetLayout& set : layout) {
        // Only finished sets are listed; an unfinished last set still makes the call fail with
        // EndOfFile, after sets holds those before it.
        if (set.finished) sets.push_back(set.header);
    }
    if (!layout.empty() && !layout.back().finished) {
        error = endOfFile();
        return false;
    }
    return true;
}

bool readBackupSet(const std::string& path, int position, bool checkPages, BackupSetHeader& header,
                   std::string& image, MediaError& error) {
    std::string bytes;
    std::vector<SetLayout> sets;
    if (!readWholeFile(path, bytes, error) || !scanMedia(bytes, sets, error)) return false;
    // The range includes an unfinished last set, so asking for it gives EndOfFile rather than
    // NoSuchSet.
    if (position < 1 || position > static_cast<int>(sets.size())) {
        error.fault = MediaFault::NoSuchSet;
        return false;
    }
    const SetLayout& set = sets[static_cast<std::size_t>(position - 1)];
    if (!set.finished) {
        error = endOfFile();
        return false;
    }
    header = set.header;
    // A set written without checksums has nothing to compare, so its pages are copied unchecked.
    const bool verify = checkPages && header.checksums;
    const std::size_t stride = pageStride(header.checksums);
    std::uint32_t streamCrc = 0;
    image.clear();
    for (std::size_t page = 0; page < set.pages; ++page) {
        const std::size_t offset = set.pagesOffset + page * stride;
        const std::string_view data = std::string_view(bytes).substr(offset, kBackupPageBytes);
        if (verify) {
            binary::Reader crcIn(std::string_view(bytes).substr(offset + kBackupPageBytes, 4));
            std::uint32_t crc = 0;
            if (!crcIn.u32(crc) || crc != binary::crc32(data)) {
                error.fault = MediaFault::Damaged;
                error.page = static_cast<std::int64_t>(page + 1);
                return false;
            }
            streamCrc = binary::crc32(data, streamCrc);
        }
        image.append(data.data(), data.size());
    }
    if (verify && streamCrc != set.streamCrc) {
        error.fault = MediaFault::Damaged;
        // A stream CRC mismatch with every page CRC correct is reported at the last page.
        error.page = static_cast<std::int64_t>(set.pages);
        return false;
    }
    // Drops the zero padding of the last page, giving back exactly imageBytes bytes.
    image.resize(std::min<std::size_t>(image.size(), header.imageBytes));
    return true;
}

}  // namespace standin
