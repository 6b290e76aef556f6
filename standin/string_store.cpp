/*
 * Makes the host's strings, hands them out as handles and looks for tampering when they come back.
 * Make and MakeWritable both go through Record, which files an Entry in entries_ under the address
 * of its record. Later calls look the handle up there before touching the record, so a stale or
 * foreign handle is reported or refused, not followed. Release then compares the record with the
 * Entry, and misuse goes to problems_ while the caller gets false, null or nullopt.
 */
#include "standin/string_store.h"

#include <cstring>
#include <limits>
#include <new>

#include "standin/standin.h"

namespace standin {

StringStore::~StringStore() {
    for (auto& [handle, entry] : entries_) Free(entry);
}

HostString StringStore::Make(const unsigned char* bytes, std::size_t count, bool guarded) noexcept {
    // Null with a count of 0 is a valid empty string. Null with a larger count must stop here,
    // since Record takes null bytes to mean text left unfilled.
    if (bytes == nullptr && count > 0) return nullptr;
    return Record(bytes, count, guarded, nullptr);
}

HostString StringStore::MakeWritable(std::size_t count, bool guarded, unsigned char** text) noexcept {
    if (text == nullptr) return nullptr;
    *text = nullptr;
    return Record(nullptr, count, guarded, text);
}

HostString StringStore::Record(const unsigned char* bytes, std::size_t count, bool guarded,
                               unsigned char** text) noexcept {
    if (count > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return nullptr;
    try {
        Entry entry;
        entry.count = count;
        // A writable text has no known bytes yet, so original stays unset and CheckUntouched skips
        // the text comparison.
        if (keepCopies_ && text == nullptr) {
            entry.original.emplace();
            if (count > 0) entry.original->assign(reinterpret_cast<const char*>(bytes), count);
        }
        entry.record = std::make_unique<HostStringRecord>();
        if (guarded) {
            // The prefix byte and the text, with the text's last byte just
            // before the inaccessible page.
            entry.data = platform::MapBeforeGuardPage(count + 1, &entry.span);
            if (entry.data == nullptr) return nullptr;
        } else {
            // Prefix, text and NUL: for count 3, data[0] is the prefix, data[1..3] the text and
            // data[4] the NUL.
            entry.heapData.reset(new (std::nothrow) unsigned char[count + 2]);
            if (!entry.heapData) return nullptr;
            entry.data = entry.heapData.get();
            entry.data[count + 1] = 0;
        }
        entry.data[0] = kStringPrefixByte;
        if (count > 0 && bytes != nullptr) std::memcpy(entry.data + 1, bytes, count);
        entry.record->references = 1;
        entry.record->length = static_cast<int32_t>(count);
        entry.record->data = entry.data;

        // Taken before the move empties entry.record; the record itself stays at the same address,
        // so the handle remains good.
        HostString handle = entry.record.get();
        auto [where, added] = entries_.emplace(handle, std::move(entry));
        if (!added) return nullptr;
        if (text != nullptr) *text = where->second.data + 1;
        return handle;
    } catch (...) {
        return nullptr;
    }
}

void StringStore::CheckUntouched(const Entry& entry) noexcept {
    const HostStringRecord& record = *entry.record;
    const std::size_t count = entry.count;
    if (record.references != 1) problems_.Add("string record: references changed behind the host's back");
    if (record.length != static_cast<int32_t>(count) || record.data != entry.data) {
        problems_.Add("string record: length or data pointer changed behind the host's back");
        return;
    }
    if (entry.data[0] != kStringPrefixByte) problems_.Add("string record: prefix byte overwritten");
    if (entry.original && count > 0 && std::memcmp(entry.data + 1, entry.original->data(), count) != 0)
        problems_.Add("string record: text overwritten");
    // Only heap texts have a terminator; behind a guarded text this index would fall in the
    // inaccessible page.
    if (entry.heapData && entry.data[count + 1] != 0)
        problems_.Add("string record: terminator overwritten");
}

void StringStore::Free(Entry& entry) noexcept {
    platform::UnmapGuarded(entry.span);
    entry.span = {};
}

bool StringStore::Release(HostString s) noexcept {
    auto found = entries_.find(s);
    if (found == entries_.end()) {
        problems_.Add("ReleaseString: not a live string of this host (released twice?)");
        return false;
    }
    // The check reads the text, so it must come before Free unmaps it. Problems found here don't
    // stop the release, which still returns true.
    CheckUntouched(found->second);
    Free(found->second);
    entries_.erase(found);
    return true;
}

std::optional<std::string> StringStore::Read(HostString s) const {
    if (s == nullptr) return std::nullopt;
    auto found = entries_.find(s);
    if (found == entries_.end()) {
        problems_.Add("ReadString: not a live string of this host");
        return std::nullopt;
    }
    const HostStringRecord& record = *found->second.record;
    // Length and pointer must match the entry before any byte is copied, so an altered record
    // can't lead the read outside the text.
    if (record.length < 0 || record.data != found->second.data ||
        static_cast<std::size_t>(record.length) != found->second.count) {
        problems_.Add("ReadString: record changed behind the host's back");
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(record.data + 1), static_cast<std::size_t>(record.length));
}

bool StringStore::SetEncoding(HostString s, uint32_t encoding) noexcept {
    auto found = entries_.find(s);
    if (found == entries_.end()) {
        problems_.Add("REALSetStringEncoding: not a live string of this host");
        return false;
    }
    found->second.encoding = encoding;
    return true;
}

// An unknown string and one whose encoding was never set both give nullopt, and neither is logged.
std::optional<uint32_t> StringStore::Encoding(HostString s) const noexcept {
    auto found = entries_.find(s);
    if (found == entries_.end()) return std::nullopt;
    return found->second.encoding;
}

}  // namespace standin
