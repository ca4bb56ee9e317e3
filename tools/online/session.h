#pragma once
// A host's conversation with one device through the description: identification, reads
// through the command that carries a variable, checked writes and the decoding of
// response codes and status bytes into the description's texts.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hart/link.h"
#include "tools/online/description.h"

namespace ddonline {

struct LinkOptions {
    std::string hartIp;  // HOST[:PORT]
    std::string serial;  // tty path
    bool udp = false;
    int timeoutMs = 3000;
    int retries = 2;
};
// Opens the link the options name; hart::Error (or LinkError) when it fails.
std::unique_ptr<hart::Link> OpenLink(const LinkOptions& options);

// A refusal or a failed command, for the user.
struct OnlineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// A value that the variable cannot take (type, enumeration, limits): refused before
// anything is sent.
struct ValueError : OnlineError {
    using OnlineError::OnlineError;
};

// One command sent and its reply.
struct Exchange {
    CommandInfo command;
    hart::Frame reply;
    int code = 0;           // response code
    std::string codeText;   // its text from the command's list, else "response code N"
    int codeType = 0;
    std::uint8_t deviceStatus = 0;
    std::vector<hart::FieldValue> values;  // decoded reply fields (status bytes included)
};

struct Reading {
    std::string name;
    std::string label;
    hart::Value value;
    std::string text;  // the value as shown: enumeration text or number, with the unit
    std::string unit;
    std::string command;  // the command that carried it
};

class Session {
public:
    Session(Description& description, hart::Link& link, int pollingAddress);

    // Command 0 to the polling address; afterwards the long address is used.
    Exchange Identify();
    // Command 11 to the broadcast address with the tag; afterwards the long address of the
    // device that answered is used. OnlineError when none answers.
    Exchange IdentifyByTag(const std::string& tag);
    // Sends a command: request fields from `given`, else from the current values (which
    // hold what was read before). Response codes of error type throw OnlineError naming
    // the command and the code's text; the reply's fields become current values.
    Exchange Send(const std::string& command, const std::map<std::string, hart::Value>& given = {});
    Exchange Send(int number, const std::map<std::string, hart::Value>& given = {});
    // Sends a command for a method body: like Send, but a response code of error type is
    // returned in the exchange (the reply's fields are then not taken) instead of thrown.
    Exchange Deliver(int number);

    // The command that reads `variable`: a universal or common read command without
    // request data whose reply carries it, else command 144 with its index. OnlineError
    // when none does.
    std::pair<std::string, std::map<std::string, hart::Value>> ReadCommandFor(const std::string& variable);
    // The value as shown, with the enumeration text and the unit.
    Reading Show(const std::string& variable, const std::string& command = "");
    // The same with the unit variable already known ("" for none), as Carriers::UnitOf gives it.
    Reading Show(const std::string& variable, const std::string& command, const std::string& unitVariable);

    // Checks and writes one value given as text; refusals come before anything is sent.
    // Returns the exchange of the write.
    Exchange Write(const std::string& variable, const std::string& text);
    // The value a text stands for, checked against type, enumeration and limits
    // (ValueError when it cannot be).
    hart::Value Parse(const VariableInfo& info, const std::string& text);

    // Texts of the set bits of a bit-enumerated variable's current value.
    std::vector<std::string> BitTexts(const std::string& variable);
    const hart::Address& address() const { return address_; }

private:
    Exchange SendNow(const std::string& command, bool throwOnError);
    // The long address from the identity that command 0 or 11 just read.
    void AddressTheIdentifiedDevice();
    // "; did you mean ...?" with the variables near `variable` that some command writes.
    std::string WriteHint(const std::string& variable);
    Description& d_;
    hart::Link& link_;
    hart::Address address_;
};

}  // namespace ddonline
