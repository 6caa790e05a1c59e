#pragma once
// The device a run streams on in one direction, as the user configured it:
// --in/--out (an index, a full name or a part of a name only one device has),
// else the settings file's name, else the default entry ("Wave mapper").
//
// The sound system's lists change under a run: a sound server or a card that
// comes late, goes and comes back, and a rescan may number the devices anew.
// So the choice is kept as the user made it and looked up in every fresh list,
// and a device that is missing now is waited for, never replaced by the
// default entry. Once found, its full name is what is looked for from then on:
// an index or a part of a name could mean another device after a rescan.

#include <string>
#include <vector>

namespace quorvel {

struct TDeviceLookup {
    enum class TResult {
        Found,
        Missing,  // not in this list; it may come
        Refused,  // a part of a name that several devices have: waiting cannot help
    };
    TResult Result = TResult::Missing;
    int Entry = 0;        // the list entry, when found
    std::string Problem;  // why not, for a line
};

class TDeviceChoice {
  public:
    // option: --in or --out as given; remembered: the settings file's name.
    // Both empty: the default entry.
    TDeviceChoice(std::string option, std::string remembered);
    // The device at `entry` of `list`, looked for by its name.
    static TDeviceChoice AtEntry(const std::vector<std::string>& list, int entry);

    TDeviceLookup Find(const std::vector<std::string>& list);
    // What is looked for, as the lines that tell of it name it.
    const std::string& Name() const { return Option.empty() ? Exact : Option; }
    bool Default() const { return Option.empty() && Exact.empty(); }

  private:
    std::string Option;  // as given, until found
    std::string Exact;   // the full name to look for
};

}  // namespace quorvel
