/*
 * Wraps a command's work so that, for a CpuCosTypeA card, it runs inside an EntryCommand holding
 * the entry's card with the turn taken at wrap time. When the card is still active afterwards, its
 * UID is kept in the hold. For any other card the work runs unwrapped.
 */
#include "commands/cpu_card_work.hpp"

#include "card/cpu/cpu_cos_type_a.hpp"
#include "commands/entry/rf_reader_one.hpp"
#include "commands/entry_command.hpp"

using nlohmann::json;

namespace cpu_card_work {

key_provider::Work held(std::shared_ptr<RfReaderOne> entry, std::shared_ptr<Orvane::ICpuCosReader> card,
                        key_provider::Work work) {
    // A card that is not a CpuCosTypeA yields a null typeA, and then no turn is taken.
    auto typeA = std::dynamic_pointer_cast<Orvane::CpuCosTypeA>(std::move(card));
    // The turn is taken now, as the session dispatches the command, wherever the work runs later.
    std::shared_ptr<CardTurn> turn = typeA ? entry->cardTurn() : nullptr;
    return [entry = std::move(entry), typeA = std::move(typeA), work = std::move(work),
            turn = std::move(turn)](const json& request, json& reply, const ChannelPtr& channel) {
        if (!typeA) return work(request, reply, channel);
        EntryCommand hold(entry, {.stopsFinder = false, .exchange = false, .card = EntryNeeds::Card::held},
                          turn);
        const int result = work(request, reply, channel);
        // The card is kept only when the work left it active, so a work that deactivated it
        // releases the hold.
        if (typeA->isActive()) hold.keepTypeACard(typeA->uid());
        return result;
    };
}

}  // namespace cpu_card_work
