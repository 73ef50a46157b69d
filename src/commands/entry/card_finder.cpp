/*
 * Builds one CardId per found card, compares cards by identity, runs the configured searchers one
 * after another into a shared list, and turns such a list into the client's JSON array. The type A
 * UID length is clamped to the record's UID storage before any comparison or encoding, so only
 * those bytes are ever used. Each searcher fills a list of its own, so a failed search leaves the
 * caller's list untouched.
 */
#include "commands/entry/card_finder.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <span>

#include "crypto/hex.hpp"
#include "reader/irf_reader.hpp"

namespace {

// A UID length from a searcher is used only within the record's UID bytes.
std::size_t typeAUidLength(const Orvane::TypeACardInfo& card) {
    // A negative uidLen gives 0 bytes and one beyond the storage gives its full size; with 10
    // bytes of storage, uidLen 12 yields 10 and uidLen -1 yields 0.
    return static_cast<std::size_t>(std::clamp(card.uidLen, 0, static_cast<int>(card.uid.size())));
}

std::span<const std::uint8_t> typeAUid(const Orvane::TypeACardInfo& card) {
    // Both operator== and cardListJson go through this span, so bytes past the stated length never
    // count as part of the UID.
    return std::span(card.uid).first(typeAUidLength(card));
}

// Runs one searcher into its own list, so that records of a failed search are never kept.
template <typename Record, typename Search, typename Convert>
int collect(std::vector<CardId>& cards, Search search, Convert convert) {
    std::vector<Record> found;
    // A negative result from the searcher discards whatever it put in `found` and counts as zero
    // cards appended.
    if (search(found) < 0) return 0;
    for (const Record& record : found)
        cards.push_back(convert(record));
    // The count appended always equals the records found, since each one is converted and pushed.
    return static_cast<int>(found.size());
}

}  // namespace

CardId CardId::ofTypeA(const Orvane::TypeACardInfo& card) {
    CardId id;
    // Only the record matching cardKind is filled in; the other two keep their default values.
    id.cardKind = Orvane::rf_mode::kIso14443A;
    id.typeA = card;
    return id;
}

CardId CardId::ofTypeB(const Orvane::TypeBCardInfo& card) {
    CardId id;
    id.cardKind = Orvane::rf_mode::kIso14443B;
    id.typeB = card;
    return id;
}

CardId CardId::ofIso15693(const Orvane::Iso15693Card& card) {
    CardId id;
    id.cardKind = Orvane::rf_mode::kIso15693;
    id.vicinity = card;
    return id;
}

bool CardId::operator==(const CardId& other) const {
    if (cardKind != other.cardKind) return false;
    switch (cardKind) {
        case Orvane::rf_mode::kIso14443A:
            // The stored lengths must match as well as the clamped bytes, so a 4-byte UID never
            // equals a 7-byte one that starts with the same bytes.
            return typeA.uidLen == other.typeA.uidLen &&
                   std::ranges::equal(typeAUid(typeA), typeAUid(other.typeA));
        case Orvane::rf_mode::kIso14443B:
            return typeB.pupi == other.typeB.pupi;
        case Orvane::rf_mode::kIso15693:
            return vicinity.uid == other.vicinity.uid;
        default:
            // A record of an unknown kind, including the default kind 0, equals nothing, not even
            // a copy of itself.
            return false;
    }
}

int CardFinder::findAll(std::vector<CardId>& cards) const {
    // The total is summed over the searchers in the order A, B, ISO 15693, and each adds its
    // records after those of the one before.
    int appended = 0;
    if (typeA.searcher) {
        appended += collect<Orvane::TypeACardInfo>(
            cards, [&](auto& found) { return typeA.searcher->findCards(found, typeA.limit); },
            CardId::ofTypeA);
    }
    if (typeB.searcher) {
        appended += collect<Orvane::TypeBCardInfo>(
            cards,
            [&](auto& found) {
                return typeB.searcher->findCards(found, typeB.limit, typeB.afi, typeB.slots);
            },
            CardId::ofTypeB);
    }
    if (iso15693.searcher) {
        appended += collect<Orvane::Iso15693Card>(
            cards,
            [&](auto& found) {
                // The int AFI is narrowed modulo 256, so 0x1FF is sent as 0xFF.
                return iso15693.searcher->inventory(
                    found, iso15693.limit, static_cast<std::uint8_t>(iso15693.afi), iso15693.nb16Slots);
            },
            CardId::ofIso15693);
    }
    return appended;
}

nlohmann::json cardListJson(const std::vector<CardId>& cards) {
    auto list = nlohmann::json::array();
    for (const CardId& card : cards) {
        switch (card.cardKind) {
            case Orvane::rf_mode::kIso14443A:
                list.push_back({{"rf_type", 1},
                                {"uid", Orvane::hexEncode(typeAUid(card.typeA))},
                                {"atqa", card.typeA.atqa},
                                {"sak", card.typeA.sak}});
                break;
            case Orvane::rf_mode::kIso14443B:
                list.push_back({{"rf_type", 2},
                                {"uid", Orvane::hexEncode(card.typeB.pupi)},
                                {"application", Orvane::hexEncode(card.typeB.application)},
                                {"protocol", Orvane::hexEncode(card.typeB.protocol)}});
                break;
            case Orvane::rf_mode::kIso15693:
                list.push_back({{"rf_type", 4},
                                {"uid", Orvane::hexEncode(card.vicinity.uid)},
                                {"dsfid", card.vicinity.dsfid}});
                break;
            default:
                // Records of an unknown kind add no entry, so the array can be shorter than the
                // list.
                break;
        }
    }
    return list;
}
