/*
 * Serves a session's reader and card commands by handing each code to the command module of its
 * family. Every handler except reader creation goes through onEntry, which checks rfIdx, takes its
 * own share of the slot's reader entry and wraps it in an EntryCommand with the family's needs
 * before running the family's body. The MIFARE, page-tag and type A CPU handlers keep the card's
 * uid on the command after a held-card command. The ISO 7816, FM2 and PBOC2 sets first pick the
 * card object by cpuId in onCpuCos, then pass their work to providerWorks_, which runs it inline
 * or, when the request needs a client-held key, on its own thread.
 */
#include "commands/rf_work.hpp"

#include <new>
#include <nlohmann/json.hpp>

#include "card/cpu/cos7816.hpp"
#include "card/cpu/cos_fm2.hpp"
#include "card/cpu/cpu_cos_type_a.hpp"
#include "card/icode/rf_icode_sli.hpp"
#include "card/iso15693/rf_iso15693.hpp"
#include "card/purse/cos_pboc2.hpp"
#include "commands/cos7816_commands.hpp"
#include "commands/cpu_card_work.hpp"
#include "commands/cpu_commands.hpp"
#include "commands/entry/rf_reader_one.hpp"
#include "commands/fm_cos_commands.hpp"
#include "commands/icode_sli_commands.hpp"
#include "commands/iso15693_commands.hpp"
#include "commands/key_provider/key_data_fill.hpp"
#include "commands/mifare_commands.hpp"
#include "commands/page_tag_commands.hpp"
#include "commands/pboc_commands.hpp"
#include "commands/rf_reader_commands.hpp"
#include "protocol/answer.hpp"
#include "protocol/log.hpp"
#include "protocol/request_fields.hpp"

using nlohmann::json;
namespace hr = handler_result;

RfWork::~RfWork() = default;

std::optional<std::size_t> RfWork::slotFor(const json& request, json& reply, int& result) {
    // Checking is_object first leaves the thread's field problem as it was for a request that is
    // not an object, where uintField would otherwise note rfIdx as missing.
    const auto index = request.is_object() ? uintField(request, "rfIdx") : std::nullopt;
    if (!index) {
        result = hr::kMalformed;
        return std::nullopt;
    }
    // With six slots, rfIdx 5 gives slot 5, while rfIdx 6 writes err 109 and result becomes
    // answer's kSendNow rather than -1.
    if (*index >= kReaderSlots) {
        result = answer(reply, Result::kBadIndex);
        return std::nullopt;
    }
    return static_cast<std::size_t>(*index);
}

int RfWork::onEntry(const json& request, json& reply, EntryNeeds needs, const EntryBody& body) {
    try {
        int result = hr::kMalformed;
        const auto slot = slotFor(request, reply, result);
        if (!slot) return result;
        // The copy is this command's own share of the entry, so replacing the slot through code
        // 100 does not destroy an entry the command still uses.
        std::shared_ptr<RfReaderOne> entry = readers_[*slot];
        if (!entry) return answer(reply, Result::kNoReader);
        EntryCommand command(std::move(entry), needs);
        return body(command);
    } catch (const std::bad_alloc&) {
        // Creating a card object, a buffer or the reply ran out of memory: answer instead of
        // ending the service.
        return answer(reply, Result::kOutOfMemory);
    }
}

// Code 100 skips onEntry because it must work on an empty slot; any other code, known or not,
// passes onEntry first with default needs, so code 150 with rfIdx 9 answers 109, not 103.
int RfWork::workRfReader(GCODE code, const json& request, json& reply) {
    if (code == rf_reader_commands::kCreateEntry) return createEntry(request, reply);
    const std::optional<EntryNeeds> needs = rf_reader_commands::needsOf(code);
    return onEntry(request, reply, needs.value_or(EntryNeeds{}), [&](EntryCommand& command) {
        if (!needs) {
            logWarn("RfReader gcode %d fail", code);
            return answer(reply, Result::kUnknownCode);
        }
        return rf_reader_commands::run(code, command.entry(), request, reply);
    });
}

int RfWork::createEntry(const json& request, json& reply) {
    try {
        int result = hr::kMalformed;
        const auto slot = slotFor(request, reply, result);
        if (!slot) return result;
        // rfIdx is checked before devType, and devType then counts only by its low byte: 257
        // becomes 1.
        const auto devType = uintField(request, "devType");
        if (!devType) return hr::kMalformed;
        // make_shared may throw bad_alloc before the swap, in which case the slot keeps its old
        // entry and the reply gets 108.
        auto entry = std::make_shared<RfReaderOne>(channel_, lowByte(*devType), static_cast<int>(*slot));
        // The previous entry goes after the swap, stopping its task and closing its reader.
        readers_[*slot].swap(entry);
        return answer(reply);
    } catch (const std::bad_alloc&) {
        return answer(reply, Result::kOutOfMemory);
    }
}

int RfWork::workMifareClassic(GCODE code, const json& request, json& reply) {
    // needs is computed once, so the same value tells EntryCommand what to prepare and decides
    // afterwards whether the uid is kept; result is returned either way.
    const EntryNeeds needs = mifare_commands::needsOf(code);
    return onEntry(request, reply, needs, [&](EntryCommand& command) {
        const std::shared_ptr<Orvane::MifareClassic> card = command.entry().mifareClassic();
        const int result = mifare_commands::run(code, request, reply, *card);
        if (needs.card == EntryNeeds::Card::held && mifare_commands::keepsCard(reply, *card))
            command.keepTypeACard(card->uid());
        return result;
    });
}

int RfWork::workPageTagTypeA(GCODE code, const json& request, json& reply) {
    const EntryNeeds needs = page_tag_commands::needsOf(code);
    return onEntry(request, reply, needs, [&](EntryCommand& command) {
        const std::shared_ptr<Orvane::PageTagTypeA> tag = command.entry().pageTagTypeA();
        const int result = page_tag_commands::run(code, request, reply, *tag);
        if (needs.card == EntryNeeds::Card::held && page_tag_commands::keepsTag(reply, *tag))
            command.keepTypeACard(tag->uid());
        return result;
    });
}

int RfWork::workIso15693(GCODE code, const json& request, json& reply) {
    // Parameters are checked before the slot, so a request missing one is refused as malformed
    // (-1, connection closed) even when rfIdx is out of range or the slot is empty.
    if (!iso15693_commands::hasParameters(code, request)) return hr::kMalformed;
    return onEntry(request, reply, iso15693_commands::needsOf(code), [&](EntryCommand& command) {
        const std::shared_ptr<RfIso15693> tags = command.entry().iso15693();
        return iso15693_commands::run(code, request, reply, *tags);
    });
}

int RfWork::workIcodeSli(GCODE code, const json& request, json& reply) {
    if (!icode_sli_commands::hasParameters(code, request)) return hr::kMalformed;
    return onEntry(request, reply, icode_sli_commands::needsOf(code), [&](EntryCommand& command) {
        const std::shared_ptr<RfIcodeSli> tags = command.entry().icodeSli();
        return icode_sli_commands::run(code, request, reply, *tags);
    });
}

int RfWork::workCpuCosTypeA(GCODE code, const json& request, json& reply) {
    const EntryNeeds needs = cpu_commands::needsOf(code);
    return onEntry(request, reply, needs, [&](EntryCommand& command) {
        const std::shared_ptr<Orvane::CpuCosTypeA> card = command.entry().cpuCosTypeA();
        // Code 311 skips cpu_commands::run: its APDU work takes a share of the entry and goes to
        // providerWorks_, and no uid is kept for it here.
        if (code == 311) {
            // With a key the client holds, the work waits for its answers off this thread.
            const bool provider = key_provider::needsProvider(request, {.safe = true});
            return providerWorks_.run(request, reply, cpu_commands::apduWork(card, command.entryShare()),
                                      provider);
        }
        const int result = cpu_commands::run(code, request, reply, *card);
        if (needs.card == EntryNeeds::Card::held && card->isActive()) command.keepTypeACard(card->uid());
        return result;
    });
}

int RfWork::onCpuCos(const json& request, json& reply, const CpuCosBody& body) {
    const auto kind = uintField(request, "cpuId");
    if (!kind) return hr::kMalformed;
    // Every CPU command set takes its entry with default needs; the body runs only when the entry
    // gives a card object for this cpuId.
    return onEntry(request, reply, {}, [&](EntryCommand& command) {
        const std::shared_ptr<Orvane::ICpuCosReader> card = command.entry().cpuCos(*kind);
        if (!card) return answer(reply, Result::kWrongCpuProtocol);
        return body(command, card);
    });
}

int RfWork::runCpuCosWork(EntryCommand& command, const std::shared_ptr<Orvane::ICpuCosReader>& card,
                          const json& request, json& reply, key_provider::Work work, bool provider) {
    // The work is wrapped with command.entryShare() and the card so it has them wherever
    // providerWorks_ runs it, here or on another thread.
    return providerWorks_.run(request, reply,
                              cpu_card_work::held(command.entryShare(), card, std::move(work)), provider);
}

int RfWork::workCos7816(GCODE code, const json& request, json& reply) {
    return onCpuCos(
        request, reply, [&](EntryCommand& command, const std::shared_ptr<Orvane::ICpuCosReader>& card) {
            // The code is checked inside the body, after cpuId, rfIdx and the slot, so an unknown
            // code with a bad slot answers the slot's error.
            if (!cos7816_commands::serves(code)) {
                logWarn("Cos7816 gcode %d fail", code);
                return answer(reply, Result::kUnknownCode);
            }
            // The work captures the command-set object and the code by value and gets request,
            // reply and channel as arguments, so it needs nothing from this frame.
            auto work = [cos = command.entry().cos7816(card), code](const json& req, json& rep,
                                                                    const ChannelPtr& channel) {
                return cos7816_commands::run(code, req, rep, *cos, channel);
            };
            // keyPlaces tells needsProvider where this code's key parameters may be; a key the
            // client holds there makes the work run on its own thread.
            const bool provider = key_provider::needsProvider(request, cos7816_commands::keyPlaces(code));
            return runCpuCosWork(command, card, request, reply, std::move(work), provider);
        });
}

int RfWork::workCosFm2(GCODE code, const json& request, json& reply) {
    return onCpuCos(request, reply,
                    [&](EntryCommand& command, const std::shared_ptr<Orvane::ICpuCosReader>& card) {
                        if (!fm_cos_commands::serves(code)) {
                            logWarn("CosFm2 gcode %d fail", code);
                            return answer(reply, Result::kUnknownCode);
                        }
                        auto work = [cos = command.entry().cosFm2(card), code](const json& req, json& rep,
                                                                               const ChannelPtr& channel) {
                            return fm_cos_commands::run(code, req, rep, *cos, channel);
                        };
                        return runCpuCosWork(command, card, request, reply, std::move(work),
                                             fm_cos_commands::needsProvider(code, request));
                    });
}

int RfWork::workCosPboc2(GCODE code, const json& request, json& reply) {
    return onCpuCos(
        request, reply, [&](EntryCommand& command, const std::shared_ptr<Orvane::ICpuCosReader>& card) {
            if (!pboc_commands::serves(code)) {
                logWarn("CosPboc2 gcode %d fail", code);
                return answer(reply, Result::kUnknownCode);
            }
            auto work = [cos = command.entry().cosPboc2(card), code](const json& req, json& rep,
                                                                     const ChannelPtr& channel) {
                return pboc_commands::run(code, req, rep, *cos, channel);
            };
            const bool provider = key_provider::needsProvider(request, pboc_commands::keyPlaces(code));
            return runCpuCosWork(command, card, request, reply, std::move(work), provider);
        });
}
