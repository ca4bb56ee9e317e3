// Opening a device for the workbench.
#include "tools/online/bench.h"

namespace ddonline {

// Builds the link's convention settings from the request deadline alone; every other setting keeps
// the default of hart::ConventionSettings.
hart::ConventionSettings Conventions(std::chrono::milliseconds deadline) {
    hart::ConventionSettings c;
    c.deadline = deadline;
    return c;
}

namespace {
// The conventions wrap the raw link first and the caller's wrapper goes around them, so a wrapper
// sees requests as the conventions pass them on. With no wrapper, the conventional link itself is
// returned.
std::unique_ptr<hart::Link> Open(const DeviceAddress& where, const OpenedDevice::LinkWrapper& wrap) {
    auto link = std::make_unique<hart::ConventionalLink>(OpenLink(where.link), Conventions(where.deadline));
    if (wrap) return wrap(std::move(link));
    return link;
}
}  // namespace

// Members are built in declaration order: ownLink_ comes before link, which binds to it. The
// identification exchange runs before device is read from the description, and mismatch needs both
// device and expected. Reordering the declarations would break these dependencies.
OpenedDevice::OpenedDevice(Description& d, const DeviceAddress& where, Identity expectedIdentity, const LinkWrapper& wrap)
    : ownLink_(Open(where, wrap)),
      description(d),
      link(*ownLink_),
      session(d, link, where.pollingAddress),
      identification(where.tag.empty() ? session.Identify() : session.IdentifyByTag(where.tag)),
      device(DeviceIdentity(d)),
      expected(std::move(expectedIdentity)),
      mismatch(IdentityMismatch(device, expected)) {}

// An empty mismatch means the device matches, so only a non-empty mismatch without force throws.
void OpenedDevice::RequireMatch(bool force) const {
    if (!mismatch.empty() && !force) throw OnlineError(mismatch + "; --force goes on regardless");
}

// Command 13 is sent only while the tag is empty. A device that refuses it keeps an empty tag, so
// each later call asks again.
const Identity& OpenedDevice::Tagged() {
    if (device.tag.empty()) {
        try {
            session.Send(13);
            device.tag = DeviceIdentity(description).tag;
        } catch (const OnlineError&) {
            // A device without command 13: recorded without its tag.
        }
    }
    return device;
}

// Carriers are built from the description on the first call and cached in carriers_; later calls
// return the same object.
const Carriers& OpenedDevice::carriers() {
    if (!carriers_) carriers_.emplace(description);
    return *carriers_;
}

}  // namespace ddonline
