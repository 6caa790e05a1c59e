#pragma once
// A folder whose files may be written but in which no file may be made, as on
// a read-only share that holds a writable settings file. The folder loses its
// write bits while this lives; a process that may write anything anyway (root)
// also gives up its right to override file permissions, for the calling thread
// only, and takes it back at the end.

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>

namespace quorvel {

class TFolderWithoutWriteRights {
  public:
    explicit TFolderWithoutWriteRights(std::string folder) : folder_(std::move(folder)) {
        ::chmod(folder_.c_str(), 0555);
        hadOverride_ = SetOverride(false);
    }
    ~TFolderWithoutWriteRights() {
        if (hadOverride_) {
            SetOverride(true);
        }
        ::chmod(folder_.c_str(), 0700);
    }
    TFolderWithoutWriteRights(const TFolderWithoutWriteRights&) = delete;
    TFolderWithoutWriteRights& operator=(const TFolderWithoutWriteRights&) = delete;

  private:
    // Sets or clears CAP_DAC_OVERRIDE in the thread's effective set; whether it
    // was there before.
    static bool SetOverride(bool on) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
        if (::syscall(SYS_capget, &header, data) != 0) {
            return false;
        }
        const uint32_t bit = 1u << CAP_DAC_OVERRIDE;
        const bool had = (data[0].effective & bit) != 0;
        data[0].effective =
            on ? (data[0].effective | (bit & data[0].permitted)) : (data[0].effective & ~bit);
        ::syscall(SYS_capset, &header, data);
        return had;
    }

    std::string folder_;
    bool hadOverride_ = false;
};

}  // namespace quorvel
