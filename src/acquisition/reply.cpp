/*
 * Turns a reply's bytes into a verdict, copies that verdict's status and exception code into a
 * record, and separately places register values among a module's readings.
 */
#include "acquisition/reply.h"

#include "modbus/rx4480k.h"

namespace acquisition {

ReadReply readOutcome(const modbus::RegisterRead& request, std::span<const std::uint8_t> reply) {
    ReadReply result;
    if (reply.empty()) {
        // Still the default verdict: Timeout, no registers, code 0.
        return result;
    }
    const modbus::ReplyCheck check = modbus::checkReadReply(request, reply);
    switch (check.status) {
    case modbus::ReplyStatus::Ok:
        result.status = Status::Ok;
        // Registers come high byte first: 0x09, 0xC4 gives 0x09C4, 2500. Testing i + 1 leaves out
        // an odd last byte and avoids the unsigned wrap of size() - 1 on empty data.
        for (std::size_t i = 0; i + 1 < check.data.size(); i += 2) {
            result.registers.push_back(
                static_cast<std::uint16_t>(check.data[i] << 8 | check.data[i + 1]));
        }
        break;
    case modbus::ReplyStatus::Short:
        result.status = Status::Short;
        break;
    case modbus::ReplyStatus::Crc:
        result.status = Status::Crc;
        break;
    case modbus::ReplyStatus::Exception:
        // Two exception codes speak of the gateway, not the module, and get their own statuses;
        // worthRetrying() depends on the difference. The code itself is kept in all three cases.
        result.status = check.exceptionCode == modbus::kGatewayPathUnavailable ? Status::GatewayPath
                        : check.exceptionCode == modbus::kGatewayTargetNoAnswer
                            ? Status::GatewayTimeout
                            : Status::Exception;
        result.exceptionCode = check.exceptionCode;
        break;
    case modbus::ReplyStatus::Long:
    case modbus::ReplyStatus::WrongStation:
    case modbus::ReplyStatus::WrongFunction:
    case modbus::ReplyStatus::WrongByteCount:
        result.status = Status::Invalid;
        break;
    }
    return result;
}

void applyVerdict(Record& record, const ReadReply& verdict) {
    record.status = verdict.status;
    // Code 0 means no exception, so a code left in the record from before is cleared.
    record.exceptionCode =
        verdict.exceptionCode != 0 ? std::optional(verdict.exceptionCode) : std::nullopt;
}

rx4480k::Readings readingsOf(std::span<const std::uint16_t> registers, std::uint16_t start) {
    rx4480k::Readings readings{};
    const auto first = static_cast<std::size_t>(rx4480k::firstReading(start));
    // Stops at whichever ends first, the registers or the readings; places not reached stay empty.
    for (std::size_t r = 0; r < registers.size() && first + r < readings.size(); ++r) {
        readings[first + r] = rx4480k::readingHundredths(registers[r]);
    }
    return readings;
}

} // namespace acquisition
