// transceive when something fails or is hostile: no card, a failed challenge or exchange, the key
// provider and its failures, commands that cannot fit, answers past the buffers.

#include "secure_messaging_fixture.hpp"

// Every kind of key, including none, gets 0xFFFF. A challenge reply is queued each time, so an
// empty sent list shows that not even GET CHALLENGE went out.
TEST_F(CpuSecureMessaging, NothingGoesOutWithoutAnActiveCard) {
    card.deactivate();
    const _KeyData plain = smKey(false, false), mac = smKey(false, true), enc = smKey(true, false);
    for (const _KeyData* key : {static_cast<const _KeyData*>(nullptr), &plain, &mac, &enc}) {
        reader->reply(kChallengeReply);
        EXPECT_EQ(send("00B09500 08", 1, key), 0xFFFF);
    }
    EXPECT_TRUE(reader->sent.empty());
}

TEST_F(CpuSecureMessaging, AChallengeThatFailsEndsTheCommand) {
    const _KeyData key = smKey(true, true);
    struct Case {
        std::optional<std::string> reply;
        std::uint16_t sw;
    };
    // The status word comes back with its first byte low: 6D 00 reads as 0x006D. A failed exchange
    // gives 0xFFFF, and a one-byte answer gives 0. In every case only GET CHALLENGE was sent.
    const Case cases[] = {{"6D00", 0x006D}, {std::nullopt, 0xFFFF}, {"90", 0x0000}};
    for (const auto& c : cases) {
        reader->sent.clear();
        if (c.reply)
            reader->reply(*c.reply);
        else
            reader->fail();
        reader->reply("9000");
        EXPECT_EQ(send("00D68100 02 0102", 0, &key), c.sw);
        ASSERT_EQ(reader->sent.size(), 1u);
        EXPECT_EQ(reader->sent[0], hexBytes("0084000008"));
        // The 9000 meant for the command was never used; clearing it keeps it from answering the
        // next case's challenge.
        reader->replies.clear();
    }
}

// A command that ends before the card answers it leaves no response: neither its own bytes nor what
// the card sent to an earlier command.
TEST_F(CpuSecureMessaging, ACommandTheCardDidNotAnswerLeavesNoResponse) {
    _KeyData unusableProvider = smKey(true, true);
    // This provider answers 866A to every operation and leaves the data alone.
    unusableProvider.provider = [](std::uint8_t, const std::uint8_t*, const _KeyData&,
                                   std::vector<std::uint8_t>&) { return std::uint16_t{0x866A}; };
    const _KeyData mac = smKey(false, true), sealed = smKey(true, true);
    // Lc F7 is 247 bytes, which with encryption and MAC no longer fits one Lc byte (see the table
    // of the refusal test below), so the command is refused before it reaches the card.
    Bytes tooLong = hexBytes("00D68100 F7");
    tooLong.resize(5 + 0xF7, 0x33);
    struct Case {
        const char* name;
        std::function<void()> script;  // what the reader answers after the earlier read
        Bytes apdu;
        std::uint8_t apduCase;
        const _KeyData* key;
        std::uint16_t status;
    };
    // The statuses expected: a failed exchange gives FFFF; a refused challenge passes on its 6D00;
    // the provider's own 866A comes back; too long and an unknown case give 866A; no active card
    // gives FFFF.
    const Case cases[] = {
        {"ExchangeFails", [&] { reader->fail(); }, hexBytes("00B09500 10"), 1, nullptr, 0xFFFF},
        {"ChallengeRefused", [&] { reader->reply("6D00"); }, hexBytes("00B09500 10"), 1, &mac, 0x006D},
        {"ProviderAnswerUnusable", [&] { reader->reply(kChallengeReply); }, hexBytes("00D68100 02 0102"), 0,
         &unusableProvider, 0x866A},
        {"TooLongForSecureMessaging", [] {}, tooLong, 0, &sealed, 0x866A},
        {"UnknownCase", [] {}, hexBytes("00B09500 10"), 3, nullptr, 0x866A},
        {"NoCardActive", [&] { card.deactivate(); }, hexBytes("00B09500 10"), 1, nullptr, 0xFFFF},
    };
    const Bytes uid = hexBytes("A1B2C3D4");
    for (const auto& c : cases) {
        // Activated again every time, because the NoCardActive case deactivates the card.
        ASSERT_TRUE(card.activate(uid.data(), 4)) << c.name;
        reader->replies.clear();
        // This leaves the deciphered secret in the response and the I/O buffer before each case
        // runs, so that any leftover would show up in the check below.
        readSecret();
        c.script();
        put(c.apdu);
        EXPECT_EQ(card.transceive(c.key, c.apduCase), c.status) << c.name;
        // On failure, whatever is left of the response is printed in hex.
        EXPECT_EQ(card.responseLength(), 0u) << c.name << ": " << Orvane::hexEncode(response());
    }
}

// The buffer a new command is built in starts empty and zeroed: the last answer is gone, not just
// out of count.
TEST_F(CpuSecureMessaging, AnAnswerEndsWithTheNextCommandOrTheCard) {
    // Taking the I/O buffer for a new command and deactivating the card must each, on their own,
    // empty the response.
    const struct {
        const char* name;
        std::function<void()> end;
    } cases[] = {
        {"BufferTakenForANewCommand", [&] { card.ioBuffer(); }},
        {"CardDeactivated", [&] { card.deactivate(); }},
    };
    for (const auto& c : cases) {
        readSecret();
        c.end();
        EXPECT_EQ(card.responseLength(), 0u) << c.name;
        const std::uint8_t* io = card.ioBuffer();
        // The first 16 bytes are where readSecret's plain answer lay.
        EXPECT_TRUE(std::all_of(io, io + kSecret.size(), [](std::uint8_t b) { return b == 0; })) << c.name;
    }
}

// A plain command whose exchange fails: one frame went out and the status is 0xFFFF.
TEST_F(CpuSecureMessaging, ExchangeFailureIsACommunicationFailure) {
    reader->fail();
    EXPECT_EQ(send("00B09500 08", 1, nullptr), 0xFFFF);
    EXPECT_EQ(reader->sent.size(), 1u);
}

TEST_F(CpuSecureMessaging, ProviderDoesEveryKeyOperationAndItsFailureEndsTheCommand) {
    struct Call {
        std::uint8_t op;
        Bytes iv;
    };
    std::vector<Call> calls;
    int failOn = -1;
    _KeyData key = smKey(true, true);
    key.key.fill(0);  // the provider holds the key
    // The provider's ops here are 0 encrypt, 1 decrypt and 2 MAC, the MAC under kChallenge.
    key.provider = [&](std::uint8_t op, const std::uint8_t* iv, const _KeyData&,
                       std::vector<std::uint8_t>& data) {
        // Records the first 8 IV bytes, or nothing when no IV was passed.
        calls.push_back({op, iv ? Bytes(iv, iv + 8) : Bytes{}});
        if (op == failOn) return std::uint16_t{0xFFFF};
        data = op == 0 ? encrypt(data) : op == 1 ? decrypt(data) : ref::mac(kKey, kChallenge, data);
        return std::uint16_t{0x0090};
    };
    const Bytes answer = encrypt(ref::pad(hexBytes("02 AABB")));
    const auto script = [&] {
        reader->sent.clear();
        reader->replies.clear();
        calls.clear();
        reader->reply(kChallengeReply);
        reader->replies.emplace_back(cat(cat(answer, macOf(answer)), hexBytes("9000")));
    };

    script();
    // Case 2 with data 010203 and Le 00. The answer holds the enciphered 02 AABB, which must come
    // back as AABB.
    EXPECT_EQ(send("00D68100 03 010203 00", 2, &key), 0x0090);
    EXPECT_EQ(response(), hexBytes("AABB"));
    ASSERT_EQ(calls.size(), 4u);
    const std::uint8_t ops[] = {0, 2, 2, 1};
    // The expected order is: encipher the command with no IV, MAC the command under the challenge,
    // MAC the answer under the same challenge, then decipher the answer with no IV.
    const Bytes ivs[] = {{}, kChallenge, kChallenge, {}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(calls[i].op, ops[i]) << i;
        EXPECT_EQ(calls[i].iv, ivs[i]) << i;
    }

    // A provider that cannot be reached: its status comes back and the card sees no more.
    const struct {
        int op;
        std::size_t frames;
    } failures[] = {{0, 0}, {2, 1}};
    for (const auto& f : failures) {
        script();
        failOn = f.op;
        EXPECT_EQ(send("00D68100 03 010203 00", 2, &key), 0xFFFF) << f.op;
        EXPECT_EQ(reader->sent.size(), f.frames) << f.op;
    }
    // Failing on the response MAC and on decryption: the command went out, the answer is not taken.
    for (const int op : {2, 1}) {
        script();
        failOn = -1;
        int macs = 0;
        // late copies key and wraps the provider it had, so key.provider is unchanged for the next
        // round.
        auto inner = key.provider;
        _KeyData late = key;
        late.provider = [&](std::uint8_t o, const std::uint8_t* iv, const _KeyData& k,
                            std::vector<std::uint8_t>& d) {
            // The second MAC call is the one for the answer, because the first covered the
            // command.
            if (o == 2 && ++macs == 2 && op == 2) return std::uint16_t{0xFFFF};
            if (o == 1 && op == 1) return std::uint16_t{0xFFFF};
            return inner(o, iv, k, d);
        };
        EXPECT_EQ(send("00D68100 03 010203 00", 2, &late), 0xFFFF) << op;
        // Both GET CHALLENGE and the command went out before the failure.
        EXPECT_EQ(reader->sent.size(), 2u) << op;
    }
}

TEST_F(CpuSecureMessaging, ASecuredCommandThatCannotFitOneLcByteIsRefusedBeforeTheCard) {
    struct Case {
        bool enc, mac;
        std::size_t lc;
        std::uint8_t apduCase;
        int sentLc;  // -1: refused with 6A86 and nothing sent
    };
    // Trace: 246 with encryption makes 247 bytes of Lc plus data, padded with 80 to 248; adding a
    // 4-byte MAC gives 252. For 247, the 248 bytes are already whole, so padding makes 256, which
    // cannot fit. With MAC only, 251 + 4 = 255 fits and 252 + 4 = 256 does not.
    const Case cases[] = {
        {true, true, 246, 0, 252},  {true, true, 247, 0, -1},    {true, true, 255, 2, -1},
        {true, false, 246, 0, 248}, {true, false, 247, 0, -1},   {false, true, 251, 2, 255},
        {false, true, 252, 0, -1},  {false, false, 255, 2, 255},
    };
    int providerCalls = 0;
    for (const auto& c : cases) {
        reader->sent.clear();
        reader->replies.clear();
        // A challenge is queued only when the command is MACed.
        if (c.mac) reader->reply(kChallengeReply);
        reader->reply("9000");
        _KeyData key = smKey(c.enc, c.mac);
        key.provider = [&](std::uint8_t op, const std::uint8_t*, const _KeyData&,
                           std::vector<std::uint8_t>& data) {
            ++providerCalls;
            data = op == 0 ? encrypt(data) : ref::mac(kKey, kChallenge, data);
            return std::uint16_t{0x0090};
        };
        Bytes apdu = cat(hexBytes("00D68100"), {static_cast<std::uint8_t>(c.lc)});
        apdu.resize(5 + c.lc, 0x33);
        apdu.push_back(0x00);  // Le for case 2
        put(apdu);
        // Reset just before transceive, so a refusal must come without any key operation.
        providerCalls = 0;
        const std::uint16_t status = card.transceive(&key, c.apduCase);
        if (c.sentLc < 0) {
            EXPECT_EQ(status, 0x866A) << c.lc;
            EXPECT_TRUE(reader->sent.empty()) << c.lc;
            EXPECT_EQ(providerCalls, 0) << c.lc;
            continue;
        }
        EXPECT_EQ(status, 0x0090) << c.lc;
        ASSERT_FALSE(reader->sent.empty());
        const Bytes& command = reader->sent.back();
        // command[4] is the Lc that went out.
        EXPECT_EQ(command[4], c.sentLc) << c.lc;
        EXPECT_EQ(command.size(), 5u + c.sentLc + (c.apduCase == 2 ? 1 : 0)) << c.lc;
    }
}

TEST_F(CpuSecureMessaging, AProviderAnswerOfTheWrongSizeIsRefused) {
    struct Case {
        std::uint8_t op;
        std::size_t bytes;
        std::size_t frames;  // sent before the refusal
    };
    // Ciphertext too long for Lc; a MAC shorter than the 4 bytes the command needs or the answer
    // is checked against.
    const Case cases[] = {{0, 252, 0}, {2, 3, 1}};
    for (const auto& c : cases) {
        reader->sent.clear();
        reader->replies.clear();
        reader->reply(kChallengeReply);
        _KeyData key = smKey(true, true);
        key.provider = [&](std::uint8_t op, const std::uint8_t*, const _KeyData&,
                           std::vector<std::uint8_t>& data) {
            if (op == c.op)
                data.assign(c.bytes, 0x77);
            else
                data = encrypt(data);
            return std::uint16_t{0x0090};
        };
        EXPECT_EQ(send("00D68100 02 0102", 0, &key), 0x866A) << int(c.op);
        EXPECT_EQ(reader->sent.size(), c.frames) << int(c.op);
    }
}

TEST_F(CpuSecureMessaging, HostileAnswersStayInsideTheBuffers) {
    // Answers of every length up to past the I/O buffer, with and without secure messaging, and a
    // provider that answers whatever it likes: nothing may crash or read outside the buffers (the
    // sanitizer builds check the second).
    std::uint32_t seed = 12345;
    // A fixed-seed linear congruential step, returning bits 16 to 23 of the new state, so every
    // run feeds the same bytes.
    const auto next = [&] {
        return seed = seed * 1103515245u + 12345u, static_cast<std::uint8_t>(seed >> 16);
    };
    _KeyData key = smKey(true, true);
    // The provider answers 0 to 39 random bytes to any operation and always reports success.
    key.provider = [&](std::uint8_t, const std::uint8_t*, const _KeyData&, std::vector<std::uint8_t>& data) {
        data.resize(next() % 40);
        for (auto& b : data)
            b = next();
        return std::uint16_t{0x0090};
    };
    const _KeyData local = smKey(true, true);
    // The step grows with the length: one at a time below 16, then in larger strides up to just
    // under 300.
    for (std::size_t length = 0; length < 300; length += 1 + length / 16) {
        for (const _KeyData* k :
             {static_cast<const _KeyData*>(nullptr), &local, static_cast<const _KeyData*>(&key)}) {
            reader->replies.clear();
            reader->reply(kChallengeReply);
            Bytes answer(length);
            for (auto& b : answer)
                b = next();
            // Answers of two bytes or more end in 9000, so that they are handled as successes.
            if (length >= 2) answer[length - 2] = 0x90, answer[length - 1] = 0x00;
            reader->replies.emplace_back(answer);
            send("00B09500 00", 1, k);
            // The status is not checked. 40 bounds what the provider can hand back, because next()
            // % 40 is at most 39.
            EXPECT_LE(card.responseLength(), std::max<std::size_t>(length, 40));
        }
    }
}

// A 300-byte answer must come back whole. Afterwards, a case-2 command of 5 + 255 + 1 bytes must
// still go out unchanged.
TEST_F(CpuSecureMessaging, AResponseLongerThanTheBufferGrowsIt) {
    Bytes answer(300);
    for (std::size_t i = 0; i < answer.size(); ++i)
        answer[i] = static_cast<std::uint8_t>(i);
    reader->replies.emplace_back(cat(answer, hexBytes("9000")));
    EXPECT_EQ(send("00B00000 00", 1, nullptr), 0x0090);
    EXPECT_EQ(response(), answer);
    // The buffer still takes the longest command afterwards.
    reader->reply("9000");
    Bytes apdu = hexBytes("00D60000 FF");
    apdu.resize(5 + 255, 0x44);
    apdu.push_back(0x00);
    put(apdu);
    EXPECT_EQ(card.transceive(nullptr, 2), 0x0090);
    EXPECT_EQ(reader->sent.back(), apdu);
}
