// A disk that loses power, for the tests: behind the host's file seam it records every
// write, flush and folder change of one folder, and for a cut after any of them makes the
// disk images a power cut may leave. A write not covered by a later flush of its file may
// be kept, lost or kept in part, torn at 512-byte sectors or at 4096-byte pages (each piece
// kept or not, in any combination); a creation, truncation, removal or rename not covered
// by a later flush of the folder may be kept or lost. What a flush covered is kept.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/host/file.h"

namespace guild::files::powerloss {

using Bytes = std::vector<std::uint8_t>;
using Image = std::map<std::string, Bytes>;  // file name in the folder -> bytes

// How a cut treats the writes and folder changes it may lose.
struct Loss {
  // kDropOne keeps every piece but the seed-th (counted over the file changes and pieces
  // in the order the cut meets them): the tear that a check must catch alone.
  enum Kind { kKeepNone, kKeepAll, kRandom, kDropOne } kind = kKeepNone;
  std::size_t tear = 512;  // the pieces a write may be torn into
  std::uint32_t seed = 0;
};

class PowerLossDisk {
 public:
  // Takes the folder's files as they are as durable and starts recording.
  void start(const std::string& folder) {
    folder_ = folder.back() == '/' ? folder : folder + "/";
    events_.clear();
    initial_.clear();
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      if (!entry.is_regular_file()) continue;
      initial_[entry.path().filename().string()] = read(entry.path().string());
    }
    self() = this;
    host::set_file_observer(&observe);
  }
  void stop() {
    host::set_file_observer(nullptr);
    self() = nullptr;
  }
  std::size_t events() const { return events_.size(); }
  // Whether event `i` flushes the file named `name`.
  bool is_flush_of(std::size_t i, const std::string& name) const {
    return i < events_.size() && events_[i].kind == host::FileEvent::kSync &&
           events_[i].name == name;
  }

  // The folder after the first `cut` events and a power cut.
  Image image(std::size_t cut, const Loss& loss) const {
    std::mt19937 random(loss.seed);
    std::uint32_t asked = 0;
    auto keep = [&]() {
      if (loss.kind == Loss::kKeepAll) return true;
      if (loss.kind == Loss::kKeepNone) return false;
      if (loss.kind == Loss::kDropOne) return asked++ != loss.seed;
      return (random() & 1) != 0;
    };
    struct Inode {
      Bytes durable;
      Bytes live;
      std::vector<const Event*> pending;  // writes and truncations since the last flush
    };
    std::vector<Inode> inodes;
    std::map<std::string, std::size_t> live_dir, durable_dir;
    std::vector<const Event*> dir_pending;
    std::map<const Event*, std::size_t> created;  // a creation's inode
    for (const auto& [name, bytes] : initial_) {
      inodes.push_back(Inode{bytes, bytes, {}});
      live_dir[name] = durable_dir[name] = inodes.size() - 1;
    }
    for (std::size_t i = 0; i < cut && i < events_.size(); ++i) {
      const Event& e = events_[i];
      switch (e.kind) {
        case host::FileEvent::kCreate:
          inodes.push_back(Inode{});
          live_dir[e.name] = created[&e] = inodes.size() - 1;
          dir_pending.push_back(&e);
          break;
        case host::FileEvent::kTruncate:
          if (live_dir.count(e.name)) {
            Inode& n = inodes[live_dir[e.name]];
            n.live.resize(static_cast<std::size_t>(e.offset), 0);
            n.pending.push_back(&e);
          }
          break;
        case host::FileEvent::kWrite:
          if (live_dir.count(e.name)) {
            Inode& n = inodes[live_dir[e.name]];
            put(n.live, e.offset, e.bytes);
            n.pending.push_back(&e);
          }
          break;
        case host::FileEvent::kSync:
          if (live_dir.count(e.name)) {
            Inode& n = inodes[live_dir[e.name]];
            n.durable = n.live;
            n.pending.clear();
          }
          break;
        case host::FileEvent::kRemove:
          live_dir.erase(e.name);
          dir_pending.push_back(&e);
          break;
        case host::FileEvent::kRename:
          if (live_dir.count(e.name)) {
            live_dir[e.to] = live_dir[e.name];
            live_dir.erase(e.name);
          }
          dir_pending.push_back(&e);
          break;
        case host::FileEvent::kSyncFolder:
          durable_dir = live_dir;
          dir_pending.clear();
          break;
      }
    }
    // The folder: the durable entries and any of the later changes, in their order.
    std::map<std::string, std::size_t> dir = durable_dir;
    for (const Event* e : dir_pending) {
      if (!keep()) continue;
      if (e->kind == host::FileEvent::kCreate) {
        dir[e->name] = created.at(e);
      } else if (e->kind == host::FileEvent::kRemove) {
        dir.erase(e->name);
      } else if (e->kind == host::FileEvent::kRename && dir.count(e->name)) {
        dir[e->to] = dir[e->name];
        dir.erase(e->name);
      }
    }
    Image out;
    for (const auto& [name, inode] : dir) {
      const Inode& n = inodes[inode];
      Bytes bytes = n.durable;
      for (const Event* e : n.pending) {
        if (e->kind == host::FileEvent::kTruncate) {
          if (keep()) bytes.resize(static_cast<std::size_t>(e->offset), 0);
          continue;
        }
        // Torn at the tear size: each piece of the write kept or lost on its own.
        std::uint64_t at = e->offset;
        const std::uint64_t end = e->offset + e->bytes.size();
        while (at < end) {
          const std::uint64_t stop = std::min<std::uint64_t>(end, (at / loss.tear + 1) * loss.tear);
          if (keep()) {
            put(bytes, at,
                Bytes(e->bytes.begin() + static_cast<std::ptrdiff_t>(at - e->offset),
                      e->bytes.begin() + static_cast<std::ptrdiff_t>(stop - e->offset)));
          }
          at = stop;
        }
      }
      out[name] = std::move(bytes);
    }
    return out;
  }

  // Puts an image in the folder in place of its files.
  static void restore(const std::string& folder, const Image& image) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file()) std::filesystem::remove(entry.path());
    }
    for (const auto& [name, bytes] : image) {
      std::FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
      if (f == nullptr) continue;
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
  }

 private:
  struct Event {
    host::FileEvent::Kind kind;
    std::string name;
    std::string to;
    std::uint64_t offset = 0;
    Bytes bytes;
  };

  static PowerLossDisk*& self() {
    static PowerLossDisk* disk = nullptr;
    return disk;
  }

  static void observe(const host::FileEvent& e) {
    PowerLossDisk* disk = self();
    if (disk == nullptr) return;
    const std::string& folder = disk->folder_;
    const auto in_folder = [&folder](const std::string& path) {
      return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
             path.find('/', folder.size()) == std::string::npos;
    };
    if (e.kind == host::FileEvent::kSyncFolder) {
      if (e.path == folder) disk->events_.push_back(Event{e.kind, "", "", 0, {}});
      return;
    }
    if (!in_folder(e.path)) return;
    Event out{e.kind, e.path.substr(folder.size()), "", e.offset, {}};
    if (e.kind == host::FileEvent::kRename) {
      if (!in_folder(e.to)) return;
      out.to = e.to.substr(folder.size());
    }
    if (e.kind == host::FileEvent::kWrite) {
      const auto* p = static_cast<const std::uint8_t*>(e.data);
      out.bytes.assign(p, p + e.size);
    }
    disk->events_.push_back(std::move(out));
  }

  static void put(Bytes& bytes, std::uint64_t offset, const Bytes& data) {
    if (bytes.size() < offset + data.size()) bytes.resize(offset + data.size(), 0);
    std::copy(data.begin(), data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  }

  static Bytes read(const std::string& path) {
    Bytes bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      std::uint8_t buffer[65536];
      std::size_t n = 0;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
      }
      std::fclose(f);
    }
    return bytes;
  }

  std::string folder_;
  Image initial_;
  std::vector<Event> events_;
};

}  // namespace guild::files::powerloss
