// Generated textures kept on the disk, named after the program that made them.
#include "app/materials/texture_cache.h"

#include <elf.h>
#include <link.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "host/files.h"

// Header-only: the command loads no more libraries for it.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace app {
namespace {

namespace fs = std::filesystem;

// A cached texture larger than this is not one we wrote.
constexpr uint64_t CACHED_TEXTURE_LIMIT = uint64_t{64} << 20;

// The GNU build id of the program, in hexadecimal; empty when it was linked without one.
std::string FindBuildId() {
  std::string id;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        // The first object is the program itself.
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& header = info->dlpi_phdr[i];
          if (header.p_type != PT_NOTE) continue;
          const char* at = reinterpret_cast<const char*>(info->dlpi_addr + header.p_vaddr);
          const char* end = at + header.p_memsz;
          while (at + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const char* name = at + sizeof(ElfW(Nhdr));
            const char* desc = name + ((note->n_namesz + 3) & ~3u);
            if (note->n_type == NT_GNU_BUILD_ID && desc + note->n_descsz <= end) {
              static constexpr char HEX[] = "0123456789abcdef";
              auto& text = *static_cast<std::string*>(found);
              for (ElfW(Word) k = 0; k < note->n_descsz; ++k) {
                const auto byte = static_cast<unsigned char>(desc[k]);
                text += HEX[byte >> 4];
                text += HEX[byte & 15];
              }
              return 1;
            }
            at = desc + ((note->n_descsz + 3) & ~3u);
          }
        }
        return 1;
      },
      &id);
  return id;
}

const std::string& BuildId() {
  static const std::string id = FindBuildId();
  return id;
}

// The user's cache folder for Sylvek, empty when the environment names none.
fs::path CacheFolder() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache) {
    return fs::path(cache) / "sylvek";
  }
  if (const char* home = std::getenv("HOME"); home && *home) {
    return fs::path(home) / ".cache" / "sylvek";
  }
  return {};
}

// Other builds' copies of a texture are left this long: two builds in use side by side (an
// installed command and a development tree, a Python module of another build) would otherwise
// remove each other's and make theirs again on every run.
constexpr auto OTHER_BUILDS_KEPT = std::chrono::hours(24);

// Removes the copies of `key` that other builds of the program made over a day ago, so that the
// cache keeps about one file per texture rather than one per build ever run.
void RemoveOtherBuilds(const fs::path& folder, const std::string& key, const fs::path& kept) {
  const std::string prefix = key + "-";
  const auto before = fs::file_time_type::clock::now() - OTHER_BUILDS_KEPT;
  std::error_code ec;
  for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    if (!name.starts_with(prefix) || name.size() != kept.filename().string().size() ||
        entry->path() == kept) {
      continue;
    }
    std::error_code ignored;
    const auto written = fs::last_write_time(entry->path(), ignored);
    if (!ignored && written < before) fs::remove(entry->path(), ignored);
  }
}

// The cached file is the texture's bytes and then their XXH3 hash, so a copy cut short or
// damaged on the disk (a power cut before it was synced) is made again, never handed on. XXH3
// reads the bytes at memory speed: a byte-at-a-time hash took half a millisecond of a run.
std::string HashOf(std::string_view bytes) {
  const uint64_t h = XXH3_64bits(bytes.data(), bytes.size());
  std::string out(sizeof h, '\0');
  std::memcpy(out.data(), &h, sizeof h);
  return out;
}

// The texture's bytes of a cached file, or none when it is cut short or damaged.
std::optional<size_t> IntactSize(std::string_view stored) {
  if (stored.size() <= sizeof(uint64_t)) return std::nullopt;
  const std::string_view bytes = stored.substr(0, stored.size() - sizeof(uint64_t));
  if (stored.substr(bytes.size()) != HashOf(bytes)) return std::nullopt;
  return bytes.size();
}

}  // namespace

EncodedBytes CachedTexture(const std::string& key, const std::function<std::string()>& make) {
  const fs::path folder = CacheFolder();
  if (folder.empty() || BuildId().empty()) return make();
  const fs::path path = folder / (key + "-" + BuildId());
  std::string why;
  // Mapped, not read: its pages are the page cache's, where a read would copy them into fresh
  // ones (a fault each, a fifth of the default tree's).
  auto cached = std::make_shared<host::MappedFile>();
  if (cached->Open(path, &why) && cached->bytes().size() <= CACHED_TEXTURE_LIMIT) {
    if (const std::optional<size_t> size = IntactSize(cached->bytes())) {
      return EncodedBytes(std::move(cached), *size);
    }
  }
  std::string bytes = make();
  std::error_code ec;
  fs::create_directories(folder, ec);
  // A cache that cannot be written only costs the next run the time to make it again.
  if (!ec && host::WriteFileAtomically(path, bytes + HashOf(bytes), &why)) {
    RemoveOtherBuilds(folder, key, path);
  }
  return bytes;
}

}  // namespace app
