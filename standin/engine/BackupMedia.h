#pragma once
// The stand-in's backup files ("media", a format of our own): a media mark, then backup
// sets one after another. A set is its header (database, files with their sizes, options,
// dates) with a CRC, the database image cut into 8 KB pages (each followed by its CRC when
// the set was written WITH CHECKSUM), and an end mark. A set whose backup failed half-way
// has no end mark. Knows nothing of SQL: errors come back as MediaError for the caller to
// turn into SQL Server's messages.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace standin {

constexpr std::size_t kBackupPageBytes = 8192;

struct BackupFileInfo {
    std::string logicalName;
    std::string physicalName;
    char type = 'D';         // 'D' data, 'L' log
    std::int64_t pages = 0;  // pages the backup processed for the file
};

struct BackupSetHeader {
    std::string databaseName;
    std::string backupName;
    std::string description;
    std::string serverName;
    std::string productVersion;
    std::string databaseCreated;  // 'YYYY-MM-DD hh:mm:ss.mmm'
    std::string backupStart;
    std::string backupFinish;
    bool copyOnly = false;
    bool checksums = false;
    bool readOnly = false;
    std::vector<BackupFileInfo> files;
    std::uint64_t imageBytes = 0;
    int position = 0;            // the set's file number on the media (set when read)
    std::uint64_t setBytes = 0;  // the set's bytes on the media (set when read)
};

enum class MediaFault { None, CannotOpen, NotMedia, EndOfFile, Damaged, NoSuchSet, WriteFailed };

struct MediaError {
    MediaFault fault = MediaFault::None;
    int osError = 0;        // Windows error number (CannotOpen, WriteFailed, EndOfFile)
    std::string osText;     // its text, "The system cannot find the path specified."
    std::int64_t page = 0;  // Damaged: the first damaged page, from 1
};

// The Windows error SQL Server would report for an errno of the file system.
MediaError osMediaError(MediaFault fault, int errnoValue, const std::string& path);

// Writes one backup set: open(), writeHeader(), writePages() in as many pieces as wanted,
// finish(). Dropping the writer before finish() leaves the set unfinished on the media.
class BackupWriter {
public:
    BackupWriter() = default;
    ~BackupWriter();
    BackupWriter(const BackupWriter&) = delete;
    BackupWriter& operator=(const BackupWriter&) = delete;

    // INIT starts the media anew; otherwise the set is appended to the existing media
    // (a missing file is created, a file that is no media is refused).
    bool open(const std::string& path, bool init, MediaError& error);
    int position() const { return position_; }
    bool writeHeader(const BackupSetHeader& header, MediaError& error);
    // Writes pages [first, end) of the image.
    bool writePages(const std::string& image, std::size_t first, std::size_t end,
                    MediaError& error);
    bool finish(MediaError& error);

    static std::size_t pageCount(std::uint64_t imageBytes);

private:
    bool put(const std::string& bytes, MediaError& error);

    std::FILE* file_ = nullptr;
    std::string path_;
    int position_ = 1;
    bool checksums_ = false;
    std::uint32_t streamCrc_ = 0;
};

// The headers of every set on the media, in order (RESTORE HEADERONLY).
bool readBackupHeaders(const std::string& path, std::vector<BackupSetHeader>& sets,
                       MediaError& error);

// One set (position from 1) with its image. checkPages verifies the page CRCs and the
// stream CRC of a set written WITH CHECKSUM; a set without its end mark is EndOfFile.
bool readBackupSet(const std::string& path, int position, bool checkPages, BackupSetHeader& header,
                   std::string& image, MediaError& error);

}  // namespace standin
