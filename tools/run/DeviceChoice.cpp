#include "tools/run/DeviceChoice.h"

#include <utility>

#include "tools/run/RunOptions.h"

namespace quorvel {

namespace {

// Whether `choice` is a part of several names and the whole of none: the one
// refusal of ChooseDevice that no device coming later can mend.
bool FitsSeveral(const std::vector<std::string>& list, const std::string& choice) {
    if (choice.find_first_not_of("0123456789") == std::string::npos)
        return false;
    int fits = 0;
    for (const auto& name : list) {
        if (name == choice)
            return false;
        fits += name.find(choice) != std::string::npos ? 1 : 0;
    }
    return fits > 1;
}

}  // namespace

TDeviceChoice::TDeviceChoice(std::string option, std::string remembered)
    : Option(std::move(option)), Exact(Option.empty() ? std::move(remembered) : std::string()) {}

TDeviceChoice TDeviceChoice::AtEntry(const std::vector<std::string>& list, int entry) {
    const bool listed = entry > 0 && entry < static_cast<int>(list.size());
    return TDeviceChoice("", listed ? list[entry] : std::string());
}

TDeviceLookup TDeviceChoice::Find(const std::vector<std::string>& list) {
    using TResult = TDeviceLookup::TResult;
    if (!Option.empty()) {
        std::string error;
        const auto found = ChooseDevice(list, Option, error);
        if (!found)
            return {FitsSeveral(list, Option) ? TResult::Refused : TResult::Missing, 0, error};
        Exact = list[*found];
        Option.clear();
        return {TResult::Found, *found, ""};
    }
    if (Exact.empty())
        return {TResult::Found, 0, ""};
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == Exact)
            return {TResult::Found, static_cast<int>(i), ""};
    return {TResult::Missing, 0, "no device named \"" + Exact + "\""};
}

}  // namespace quorvel
