#pragma once
// A device opened for the workbench: its link with the host conventions (busy and delayed
// answers reissued, HART-IP keep-alive), the conversation over it, the identification
// (command 0 at the polling address, or command 11 with a tag) and the device's identity
// compared with the description's. The command line and the web host open a device
// through this one type.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "hart/conventions.h"
#include "hart/link.h"
#include "tools/online/description.h"
#include "tools/online/session.h"
#include "tools/online/workbench.h"

namespace ddonline {

// Where the device is and how long one request may take.
struct DeviceAddress {
    LinkOptions link;
    int pollingAddress = 0;
    std::string tag;  // not empty: found by its tag (command 11) instead of command 0
    std::chrono::milliseconds deadline{30000};  // one request, busy and delayed answers reissued
};

// The host conventions for a request deadline.
hart::ConventionSettings Conventions(std::chrono::milliseconds deadline);

class OpenedDevice {
public:
    // Wraps the conventional link before the conversation uses it (a counter, say).
    using LinkWrapper = std::function<std::unique_ptr<hart::Link>(std::unique_ptr<hart::Link>)>;

    // Opens the link and identifies the device; hart::Error (LinkError) when the link
    // fails, OnlineError when no device answers as asked. `expected` is the identity the
    // description is made for.
    OpenedDevice(Description& description, const DeviceAddress& where, Identity expected, const LinkWrapper& wrap = {});
    OpenedDevice(const OpenedDevice&) = delete;
    OpenedDevice& operator=(const OpenedDevice&) = delete;

    // An OnlineError naming both identities when the device is not one the description is
    // made for, unless `force`.
    void RequireMatch(bool force) const;
    // The device's identity with its tag (command 13 when not yet read); a device
    // without command 13 keeps an empty tag.
    const Identity& Tagged();
    // Which command carries which variable, computed on first use.
    const Carriers& carriers();

private:
    std::unique_ptr<hart::Link> ownLink_;
    std::optional<Carriers> carriers_;

public:
    Description& description;
    hart::Link& link;
    Session session;
    Exchange identification;  // command 0 (or 11)
    Identity device, expected;
    std::string mismatch;  // "" when the device matches the description
};

}  // namespace ddonline
