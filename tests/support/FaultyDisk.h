// File services for tests: the real ones, with faults to order.
#pragma once
#include <memory>
#include <string>

#include "base/KeldoError.h"
#include "platform/Files.h"
#include "support/Services.h"

namespace keldo::test {

// The real file services, with faults to order: the nth write of a run fails,
// the save file cannot be replaced (so it is written where it lies), opening it
// for writing is refused, attributes cannot be changed. It counts what the run
// made and opened and whether it closed it.
class FaultyDisk : public platform::ForwardingFiles {
public:
    FaultyDisk() : ForwardingFiles(test::RealServices().files) {}

    int failWrite = 0;  // 1: the first write call fails, ...; 0: none
    bool failTemporaries = true;  // the writes to temporary files count too
    int writeError = kErrDiskFull;
    int replaceError = 0;  // thrown by the replace
    platform::ReplaceResult replaceResult = platform::ReplaceResult::Replaced;  // else what it says
    int openError = 0;
    int attributesSetError = 0;
    int writes = 0, writeOpens = 0, temporaries = 0, backups = 0, replaces = 0, open = 0;

    std::unique_ptr<platform::FileHandle> FileOpen(const std::string& path, platform::FileAccess access) override {
        if (access != platform::FileAccess::Read) {
            if (openError) throw KeldoError(openError);
            ++writeOpens;
        }
        return std::make_unique<File>(*this, Inner().FileOpen(path, access));
    }
    platform::NewFile FileCopyToTemporary(const std::string& from, const std::string& nameBase) override {
        platform::NewFile made = Inner().FileCopyToTemporary(from, nameBase);
        ++temporaries;
        if (nameBase.size() > 4 && nameBase.compare(nameBase.size() - 4, 4, ".bak") == 0) ++backups;
        made.file = std::make_unique<File>(*this, std::move(made.file), failTemporaries);
        return made;
    }
    platform::ReplaceResult FileReplace(const std::string& target, const std::string& replacement) override {
        if (replaceError) throw KeldoError(replaceError);
        // TargetGone: the system took the target away and left the replacement.
        if (replaceResult == platform::ReplaceResult::TargetGone) Inner().FileDelete(target);
        if (replaceResult != platform::ReplaceResult::Replaced) return replaceResult;
        ++replaces;
        return Inner().FileReplace(target, replacement);
    }
    void FileAttributesSet(const std::string& path, std::uint32_t attributes) override {
        if (attributesSetError) throw KeldoError(attributesSetError);
        Inner().FileAttributesSet(path, attributes);
    }

private:
    class File : public platform::FileHandle {
    public:
        File(FaultyDisk& disk, std::unique_ptr<platform::FileHandle> real, bool counted = true)
            : m_disk(disk), m_real(std::move(real)), m_counted(counted) {
            ++m_disk.open;
        }
        ~File() override { --m_disk.open; }
        std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
            return m_real->ReadAt(offset, buffer, count);
        }
        void WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) override {
            if (m_counted && ++m_disk.writes == m_disk.failWrite) {
                // a disk that fills up takes part of the block first
                m_real->WriteAt(offset, buffer, count / 2);
                throw KeldoError(m_disk.writeError);
            }
            m_real->WriteAt(offset, buffer, count);
        }
        std::uint64_t Size() override { return m_real->Size(); }
        void Truncate(std::uint64_t size) override { m_real->Truncate(size); }
        void Flush() override { m_real->Flush(); }

    private:
        FaultyDisk& m_disk;
        std::unique_ptr<platform::FileHandle> m_real;
        bool m_counted;
    };
};

}  // namespace keldo::test
