// hart-identify HOST[:PORT] [POLLING_ADDRESS]: opens a HART-IP session, sends command 0
// (read unique identifier) to the polling address (default 0) and prints who answered.
// Exit status 0 when the device answered, 1 otherwise.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "hart/hartip.h"
#include "hart/layout.h"
#include "hart/values.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: hart-identify HOST[:PORT] [POLLING_ADDRESS]\n");
        return 2;
    }
    std::string host = argv[1];
    // Only the text after the last colon is the port: "device:5094" gives host "device" and port
    // 5094; without a colon kDefaultPort stays.
    std::uint16_t port = hart::ip::kDefaultPort;
    if (const auto colon = host.rfind(':'); colon != std::string::npos) {
        port = static_cast<std::uint16_t>(std::atoi(host.c_str() + colon + 1));
        host.resize(colon);
    }
    // The polling address defaults to 0 and is narrowed to one byte when the short address is
    // built.
    const int polling = argc == 3 ? std::atoi(argv[2]) : 0;
    try {
        hart::ip::ClientSettings settings;
        settings.timeout = std::chrono::milliseconds(5000);
        hart::ip::Client link(host, port, settings);
        hart::Frame request;
        request.address = hart::Address::Short(static_cast<std::uint8_t>(polling));
        // Only address and command are set; command 0 carries no request fields.
        request.command = 0;
        const hart::Frame reply = link.Transact(request);
        // Command 0's reply: response code, device status, 254, manufacturer id, device
        // type, request preambles, universal revision, device revision, software revision,
        // hardware revision and signalling code (one byte), flags, device id (3 bytes).
        hart::Layout layout;
        // Appends one named field with mask defaulting to 0; the calls below follow the reply's
        // byte order described above.
        auto field = [&](const char* name, hart::FieldType type, int size, std::uint32_t mask = 0) {
            hart::Field f;
            f.variable = name;
            f.type = type;
            f.size = size;
            f.mask = mask;
            layout.fields.push_back(f);
        };
        field("response_code", hart::FieldType::Unsigned, 1);
        field("device_status", hart::FieldType::Unsigned, 1);
        // The constant 254 is a field without a variable name, unlike the named fields around it.
        hart::Field expansion;
        expansion.type = hart::FieldType::Constant;
        expansion.constant = 254;
        layout.fields.push_back(expansion);
        field("manufacturer_id", hart::FieldType::Unsigned, 1);
        field("device_type", hart::FieldType::Unsigned, 1);
        field("request_preambles", hart::FieldType::Unsigned, 1);
        field("universal_revision", hart::FieldType::Unsigned, 1);
        field("device_revision", hart::FieldType::Unsigned, 1);
        field("software_revision", hart::FieldType::Unsigned, 1);
        // The masks 0xF8 and 0x07 are complementary, together covering the one byte described
        // above: upper five bits and lower three bits.
        field("hardware_revision", hart::FieldType::Unsigned, 1, 0xF8);
        field("physical_signaling_code", hart::FieldType::Unsigned, 1, 0x07);
        field("flags", hart::FieldType::Unsigned, 1);
        field("device_id", hart::FieldType::Unsigned, 3);
        const hart::DecodedFields fields = hart::DecodeFields(layout, reply.data);
        // Values are printed before any check, so a reply that decodes only in part still shows
        // whatever was read.
        std::printf("%-24s %s\n", "link", link.Describe().c_str());
        for (const auto& v : fields.values) std::printf("%-24s %s\n", v.variable.c_str(), hart::FormatValue(v.value).c_str());
        // A decode error outranks the response code: both exit 1, but only the first message is
        // printed.
        if (!fields.error.empty()) {
            std::fprintf(stderr, "hart-identify: %s\n", fields.error.c_str());
            return 1;
        }
        // A nonzero response code still exits 1, after the fields were printed.
        if (reply.responseCode() != 0) {
            std::fprintf(stderr, "hart-identify: the device answered with response code %d\n", reply.responseCode());
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        // Failures raised as standard exceptions while connecting, transacting or decoding end
        // with status 1, while usage errors return 2.
        std::fprintf(stderr, "hart-identify: %s\n", e.what());
        return 1;
    }
}
