// The history store of a build without SQLite (the Windows build): no store opens.
#include "tools/online/history.h"

namespace ddhistory {

bool Available() { return false; }

std::string Store::DefaultPath() { return ""; }

Store::Store(const std::string& path) : path_(path) {
    throw HistoryError("this ddhost was built without SQLite and keeps no history (" + path + " not opened)");
}

Store::~Store() = default;

void Store::Record(const DeviceKey&, const Event&) {}
void Store::RecordSamples(const DeviceKey&, const std::string&, const std::vector<Sample>&) {}
std::vector<Row> Store::Select(const Query&) { return {}; }

}  // namespace ddhistory
