/*
 * Checks four message digests against known hex values and pins the rules for opening, feeding and
 * finishing them. Test tables pass through ExpectAll, which picks the expected string per
 * algorithm, then ExpectDigest, which picks the feedings that fit the size, then HexOf, which runs
 * one fresh digest and returns its text. A Feed whose size is not a multiple of the block size, or
 * is zero, finishes the digest, so whole blocks must come first and the tail last. The remaining
 * tests work on the digest objects directly, covering refused input, counting of blocks and byte
 * order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/digest/Md5.h"
#include "core/digest/Sha1.h"
#include "core/digest/Sha256.h"
#include "core/digest/Sha512.h"
#include "core/text/String.h"

namespace {

// How a test hands a message to a digest.
enum class Feeding {
    OneCall,             // Feed of the whole message, then Finish (a whole-block message stays open)
    BlocksThenFeedTail,  // Feed of the whole blocks, then Feed of the rest (empty rest: Feed of nothing)
    BlocksThenFinish,    // Feed of the whole blocks, then Finish; only for whole-block messages
};

// Builds a new digest per call, so no state carries over from one feeding to the next. The checks
// are EXPECT rather than ASSERT because GoogleTest's fatal assertions return without a value and
// cannot be used in a function that returns a string.
template <class Digest>
std::string HexOf(const void* data, int32_t size, Feeding feeding)
{
    Digest digest;
    // Largest multiple of the block size that fits in the message. With 119 bytes and a 64-byte
    // block this is 64, leaving a tail of 55; with SHA-512's 128-byte block it is 0 and all 119
    // bytes are tail.
    const int32_t whole = size - size % Digest::kBlockSize;
    const auto* bytes = static_cast<const uint8_t*>(data);
    switch (feeding) {
    case Feeding::OneCall:
        EXPECT_TRUE(digest.Feed(data, size));
        // One Feed call closes the digest only when it ends in a partial block or carries nothing.
        // So 65 bytes finish an MD5, 64 bytes leave it open for more, and the same 64 bytes finish
        // a SHA-512, whose block is twice as long.
        EXPECT_EQ(digest.IsFinished(), size % Digest::kBlockSize != 0 || size == 0);
        // Finish must return true in both situations: it adds the padding when the digest is still
        // open, and does nothing more when Feed has already closed it.
        EXPECT_TRUE(digest.Finish());
        break;
    case Feeding::BlocksThenFeedTail:
        // Messages shorter than a block skip this call. Feeding zero bytes here would finish the
        // digest, and the tail that follows would then be refused.
        if (whole > 0) {
            EXPECT_TRUE(digest.Feed(bytes, whole));
        }
        EXPECT_FALSE(whole > 0 && digest.IsFinished()) << "whole blocks must not finish";
        // The tail has 0 to kBlockSize - 1 bytes, so this call closes the digest without a Finish.
        // For a 128-byte message and a 64-byte block the pointer is one past the end and the size
        // 0, which must read nothing and only add the padding.
        EXPECT_TRUE(digest.Feed(bytes + whole, size - whole));
        break;
    case Feeding::BlocksThenFinish:
        // Guards the precondition of this feeding: with a partial block left over, the bytes past
        // the last whole block would silently be missing from the digest.
        EXPECT_EQ(whole, size);
        if (whole > 0) {
            EXPECT_TRUE(digest.Feed(bytes, whole));
        }
        EXPECT_TRUE(digest.Finish());
        break;
    }
    // Whichever way the bytes came in, the digest must be closed before its text is taken.
    EXPECT_TRUE(digest.IsFinished());
    // The std::string owns a copy of the characters, so the result stays valid after the local
    // digest is gone.
    return digest.ToHex().CStr();
}

// Checks every feeding that applies to a message of this size.
template <class Digest>
void ExpectDigest(const void* data, int32_t size, const char* expected)
{
    // The same few lines run for every size in the tables, so the size is attached to each failure
    // message.
    SCOPED_TRACE(size);
    EXPECT_EQ(HexOf<Digest>(data, size, Feeding::OneCall), expected);
    EXPECT_EQ(HexOf<Digest>(data, size, Feeding::BlocksThenFeedTail), expected);
    // Size 0 passes this condition as well, which covers a digest that gets Finish without any
    // Feed before it.
    if (size % Digest::kBlockSize == 0) {
        EXPECT_EQ(HexOf<Digest>(data, size, Feeding::BlocksThenFinish), expected);
    }
}

// Expected digests of one message in lower-case hex, the form ToHex gives; the comparison is on
// text, so upper-case digits would fail.
struct DigestCase {
    const char* message;
    const char* md5;
    const char* sha1;
    const char* sha256;
    const char* sha512;
};

// Takes the bytes from data and size alone and never reads c.message, which lets callers with
// generated buffers leave that field null.
void ExpectAll(const void* data, int32_t size, const DigestCase& c)
{
    ExpectDigest<Md5>(data, size, c.md5);
    ExpectDigest<Sha1>(data, size, c.sha1);
    ExpectDigest<Sha256>(data, size, c.sha256);
    ExpectDigest<Sha512>(data, size, c.sha512);
}

// The standards' examples (RFC 1321 appendix A.5, the FIPS 180-4 examples);
// the values they do not publish for the two longer messages (MD5 of both,
// SHA-512 of the 56-byte one, SHA-1 and SHA-256 of the 112-byte one) come from
// Python's hashlib.
const DigestCase kPublished[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
     "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "03dd8807a93175fb062dfb55dc7d359c", "a49b2446a02c645bf419f995b67091253a04a259",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
};

TEST(MessageDigest, PublishedValues)
{
    // strlen leaves out the terminating NUL, which is not part of the message. The four lengths
    // are 0, 3, 56 and 112; the last is one block and 48 bytes for the 64-byte digests, but a lone
    // partial block for SHA-512.
    for (const DigestCase& c : kPublished)
        ExpectAll(c.message, int32_t(strlen(c.message)), c);
}

// A million times 'a', the standards' long example, fed in whole blocks.
TEST(MessageDigest, MillionA)
{
    // The length splits differently per digest. 1000000 is exactly 15625 blocks of 64 bytes, so
    // MD5, SHA-1 and SHA-256 end with an empty tail, while SHA-512 takes 7812 blocks of 128 bytes
    // (999936 bytes) and a tail of 64.
    const std::vector<uint8_t> message(1000000, 'a');
    const auto size = int32_t(message.size());
    EXPECT_EQ(HexOf<Md5>(message.data(), size, Feeding::BlocksThenFeedTail), "7707d6ae4e027c70eea2a935c2296f21");
    EXPECT_EQ(HexOf<Sha1>(message.data(), size, Feeding::BlocksThenFeedTail), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(HexOf<Sha256>(message.data(), size, Feeding::BlocksThenFeedTail),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    EXPECT_EQ(HexOf<Sha512>(message.data(), size, Feeding::BlocksThenFeedTail),
              "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b");
}

// Byte i of buffer n is the top byte of the i-th step of x := 1103515245 x + 12345 from x = n.
std::vector<uint8_t> TestBuffer(int32_t n)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    // The length doubles as the seed, so buffers of different sizes differ from their first byte
    // on rather than being prefixes of one another. Changing the seed or the step invalidates
    // every digest in kBuffers.
    uint32_t x = uint32_t(n);
    for (uint8_t& b : bytes) {
        // Relies on unsigned arithmetic wrapping modulo 2^32, which gives the same bytes on every
        // platform. For n = 1 the first x is 1103527590, or 0x41C67EA6, so the only byte is 0x41.
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 24);
    }
    return bytes;
}

// One generated buffer and its digests. The size is all that is stored of the input, since
// TestBuffer rebuilds the bytes from it.
struct SizedCase {
    int32_t size;
    const char* md5;
    const char* sha1;
    const char* sha256;
    const char* sha512;
};

// Digests from Python's hashlib. The sizes sit around every padding boundary:
// 55/56 and 111/112 bytes of tail leave no room for the length field.
const SizedCase kBuffers[] = {
    {1, "7fc56270e7a70fa81a5935b72eacbe29", "6dcd4ce23d88e2ee9568ba546c007c63d9131c1b",
     "559aead08264d5795d3909718cdd05abd49572e84fe55590eef31a88a08fdffd",
     "21b4f4bd9e64ed355c3eb676a28ebedaf6d8f17bdc365995b319097153044080516bd083bfcce66121a3072646994c8430cc382b8dc543e84880183bf856cff5"},
    {3, "12f78d81a3c55b17fdc9bfc364232688", "fe587dee660081095daa5f7361185ab41761b18e",
     "d1f0ea0d1998fa76c59c9841b70147a9c6fe311deecd34835bc3532f04676901",
     "fc81f3b57acf4429e091a3b26736c719ee4522de113608afb47de771180afd12bc93903e21788d1ce39c76efc578014a6cc6ce9123ae96d7fcc8e1282d39a546"},
    {55, "22706a6ac0a392b259bf6479390163a0", "97785c0fc0737afac19561c011be860dd6c839c5",
     "f4e5b27ef1ed48d0741d513122e70351b4457941297625fe21219acf0cd1daec",
     "58280c05b18c7999676afb1d8e3ced254f7707d6502a77f5b57faa6626dfae36a281503ac69338e001ec82605a3b80be5172bdf0625b65c88be1de47a0e6d71c"},
    {56, "56323f95f5bdee87f3e4923207ad5adc", "2b50642376727ea39488f323a1b78a28de485cae",
     "278ea788d4458197b314207b025371e124e8e38d597a5c3813f2a0d40404fcb9",
     "e567e6ca4005b89a9c2b861cc8b8a32333f55372a5992689a712882e8cf7e4f5813df6117ab3d97cda9d0da9caaa4ec0e52e97cee91b4e4763cc0e2b043cd220"},
    {57, "deb276c355a70e38cfad4799b50e2fe8", "c5780fecd36b5eb3ae3c0d98d41be7206f4a40e0",
     "b83f8ee72771d20c1a10b4b7945e539a68d22583338fca7749fc19c65079c31e",
     "86ebe6fa98f516df1a9720136be8bab4c26c5f466dc0d0d5f881596f505b33693542503a8764b39ae913b43d95e8eb7ab7039d52be588a1763dd4836932b18cb"},
    {63, "541fbc8d262f5ebc27691884849ab65e", "ba7527bd4287bce01e856bddbef7d9f4d400019e",
     "5b84795dce32af247f88e91ccf7e0515794641035afd923cd3149f9daad30342",
     "09c8480bcec3e1347f8dc50fdb2947ee8ab52a8db2810bc0c787506c9f8165c24e34835a4f8424504b9d9a7e47bbd5c36d22aebafe3b9946a602b8e1ee4e399a"},
    {64, "04f2bee445bd77d2af189b8c784584b2", "4c1477e5ed83dfaf17e08df0d10ef11ea2a5c244",
     "d51d63c80cc6f2d8efc79677369689e29eed2b39be4410fadd4454ab72ba5a13",
     "7445de3e61027d2c32ab8c0352d1783889a1d771593aeaf75305009e9a5c86c2fda18eda447110acb59e6bd523fb50f75d216e1b5c77199d4c759efce10a815d"},
    {65, "d8f998f5f257c7f1d4a6c45a9b1007e2", "e36c224b59f9611b42455652cf5ef87dff1f0fae",
     "8bae246d0645559ef9eb53947f1557ef9a5e51abee4faac17eeb3ab008428048",
     "e3686c3f14021ca92487d716ec486b92616ac818f3545f5cdce6581f0cdede052c13c1ce69c329c758f1c09e63ab0c0209d449086fb77b6cc3f6d0cb8989b184"},
    {111, "25d76a38d8a425fcaa13a38d88c7226e", "b6f739cfc4f51a9ab29b2fbfbe1b4f67b1fcc938",
     "d624b62ea15feeca59e88f7be4ab6f3e8134b5cb6e57f7a5f74edc898f7b8253",
     "a6f1ff7040666ba9d9b91864672ab824081030bb7b55a35a4526b18c0d0bf05fd5440c01cda33230414aab6621457c051df2f9cbdcd2401dc9979b02ee6ae72d"},
    {112, "cd6c6ec3f51f1a87211154dc442e52c7", "8fa3c62eeaecd589ab5cb01b8b4efbfec93561be",
     "5367941bdbdf81e46a676ea51450ae9ce57f80521e5a63e95ec09f69bcd9e55e",
     "c041cc1f2ea4b5b44f84568a587a0490d02934234fbee21a76135d3fa123c2230ae8a7c334400314a1efdf0536941de77561558b2123d2f19ef4d08460e9f257"},
    {113, "91d03a9400c38e74127622f16a1aed24", "561b71b72ea91e3ef79f6538a20776541c88f837",
     "93a1a40b1ea64fb62c52d7ce17fd51b0c2efb3cc379e248dd84933e3d08a28f8",
     "8040388f5de820e575fe1c12918104b893f27f165c8009fac55c9dc555d997c69978713195d155366afcaee4e5fd52b492cb80c4d355d6c0d33a84ed8dbe9d7d"},
    {119, "60d4002d681627506ab377539475d2e8", "21c97b03a46beadb919e8a30c77096f6659b114b",
     "340cc42f55906090b8e18a11c96bab21148d3d109abb264202a86beb0e46aaed",
     "8de3330cb485624366d99bb4a7f5db8f3e4e67203c5179f719dd1200fed1312645635bb689cf2f8279b7cbcad9f5ddd7187c7ffd3f2045e99e0cf9d4a7003310"},
    {120, "0f8ca2f552ef26d94eba83e750c3e0ac", "678ebbdfd89f60dcebc60381e8ad29b3c7764d71",
     "6b82d2f205d544bf91c50d6cb0e13e846d085ab74443268a6aeea114f0ef2c0a",
     "17a8d3d8af7a93fa967eef41c960457129aaf0eb28d903bbd4227faf3a9dfa63e5609f878fd72767bfaee8461ec7d68b09a9c918a851441a64149a002832aa99"},
    {127, "4bddb3cbb114c6c92a2ba9ddbfd1f26e", "41ad353f1efd9d56d86ec685727c212d54578c0e",
     "5363ac06ef6ab95d30cdcbe27855306e19df62224b4eb8f2bde016e95bb39b7b",
     "d03bb331a35ab01fafb99df7d2619b6de35d2a3a6560366883f8430b60a5042f80a6fa016a327200e3e0e896bee3e3e88df3fcd6e6ba4f571d32fb053dcb71cc"},
    {128, "eded2432005b96a1a28590bc91933128", "78b813e86f9aba43307ce0817f3716f164166337",
     "969b189a002771983c2f8c68af84ad54791c50ac31b52b2a256a9902fb9ad68c",
     "45095fc91628d63532daa43c350d2a4c1017cdb431275d2e8b8e92bd0f250c76fc00aceeb91cdce5f8ddeb1c3e430593ec3989c59a979bbc8ce4147b18d9c0a7"},
    {129, "825e3c5b6421455a0a4595993002ac26", "53cab6473dc9395845f46b960f1c11b530c9cbc2",
     "1b31b90a18d6088e654753d02122f3eb20a1e8c748463a4ff945fae647d5479d",
     "48f3f395db04a465daa3b7866a97f3fa45b99a00447e7482e30f257c3f466bc100cb37ca7e68c748b90c896e3a6ffa1ad12bde7b4a35d9dc063fb4f61760f7f9"},
    {191, "87d63b4d37cf6931cfdb34738b92f84d", "c8560e0cf89678da4b1a1c296378e6415bd3eee0",
     "537f3b0fa5cf3660aa34d005c82640a2caaa27d494247b6f1cb742ecc481d0da",
     "a96a3d655baa9a5f351db94596b514a71a492074f0462a1f5362a44313894a1737b07948b1e094a84f7a16a21e4889cfd1838ef73440557484f9afc455cbf165"},
    {255, "21b31780d8a4eb010a9306d6d73a8fac", "f8c43f8a02f4dac430e9de146227a6cd876bd195",
     "06b42caf1fac0032babed2d4e76872bdef7480ac0a2f695c493dbcced7e16a3f",
     "fa6669ba6d8faa6b12550320c66e690f1bcbd343ac546199ffd1992f9a100f5bb47b89de1612a0a5da023ae386fee84e92a0d2e530bcec87a37cedb92104b8b7"},
    {256, "ca028c8e97559486438ebadcc83749ac", "94d64eaa60e43ae06c0e535de3499b84ace97ec8",
     "552408867f807ae0105491be212200bec5856d9ef66df9b7af467c9452bd215d",
     "bfb09df1d0fa8bb98bb18d99f7cab3cbcffb34d13836367cb70623d957c4f6f538b642e111c03e3dfddb3142dbb2bbbaff703b86ec7090adc867ae554c7fcd6f"},
    {1000, "24ba51bae792e4e4f01dc1ebde2e0038", "364517d0f7f20df1ddf0b5373f2dc140988f57e5",
     "353111a2ce324fbc951bafbbfb8f6029bb767b214c77c7fe61c0e671c258ce05",
     "a61884a8c2c1d4dd1147a570b6c14a722459ea7629a3a9ee8b2d10f191499fca7324c5628d5b26748574ab7f2be66b43a09fbd638298762056357c41fbc59123"},
    {4103, "636876757ef8b128aa12d29f1f1024d2", "03edf4054b12e36a10b1c2094e16eb2134abb6ab",
     "ed98f528cd9f53ac0fbaa8a4431fefb3533522d8251c420c927cf428a7400890",
     "24c94fa312474c6e2e575933d5eb7243ec93646966ee652cc2669c7988f4defa103ef56c13541f25c4e9aaf8ad59c466a66ddb8a3f5d98a85339d191f37d5a17"},
};

TEST(MessageDigest, BuffersAgreeWithIndependentImplementation)
{
    for (const SizedCase& c : kBuffers) {
        const std::vector<uint8_t> bytes = TestBuffer(c.size);
        // The braces build a temporary DigestCase that lives until the call returns. Its message
        // is null because ExpectAll works from the pointer and size given beside it.
        ExpectAll(bytes.data(), c.size, {nullptr, c.md5, c.sha1, c.sha256, c.sha512});
    }
}

// Walks one digest through refused input, finishing and further calls, then a second one through
// an empty feed and a restart. The steps build on each other: the early refusals have to leave the
// first digest untouched, or the later feed of "abc" would not start from an empty message.
template <class Digest>
void ExpectStateRules(int32_t hexDigits)
{
    Digest digest;
    // A negative size is refused even with a good pointer, and a null pointer is refused once the
    // size is positive. Null with size 0 is the accepted case further down.
    EXPECT_FALSE(digest.Feed("abc", -1));
    EXPECT_FALSE(digest.Feed(nullptr, 3));
    EXPECT_FALSE(digest.IsFinished()) << "a refused feed changes nothing";
    EXPECT_EQ(digest.ByteCount(), 0);

    // Three bytes are less than a block for each digest, so this Feed also finishes. From then on
    // ByteCount returns -1 in place of a length, which callers must not use as a count.
    EXPECT_TRUE(digest.Feed("abc", 3));
    EXPECT_EQ(digest.ByteCount(), -1);
    const std::string once = digest.ToHex().CStr();
    EXPECT_TRUE(digest.Finish());
    EXPECT_EQ(std::string(digest.ToHex().CStr()), once) << "Finish on a finished digest changes nothing";
    EXPECT_FALSE(digest.Feed("abc", 3)) << "a finished digest takes no more input";
    // A direct ProcessBlock call has to be ignored after finishing too; otherwise the zero block
    // would be mixed into the finished state and change the text.
    const uint8_t block[Digest::kBlockSize] = {};
    digest.ProcessBlock(block);
    EXPECT_EQ(digest.ByteCount(), -1);
    EXPECT_EQ(std::string(digest.ToHex().CStr()), once);

    EXPECT_EQ(int32_t(once.size()), hexDigits);
    EXPECT_EQ(once.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_FALSE(digest.ToBytes(nullptr));
    // Sized to exactly kDigestSize, the room a caller has to provide for ToBytes.
    uint8_t bytes[Digest::kDigestSize];
    EXPECT_TRUE(digest.ToBytes(bytes));
    // Two hex digits and the NUL. Comparing them with the start of the text ties the two outputs
    // together: the first byte of ToBytes is the first pair of ToHex, 0x90 and "90" for the MD5 of
    // "abc".
    char high[3];
    snprintf(high, sizeof(high), "%02x", bytes[0]);
    EXPECT_EQ(once.substr(0, 2), high);

    Digest empty;
    EXPECT_TRUE(empty.Feed(nullptr, 0)) << "size 0 finishes with an empty tail";
    EXPECT_TRUE(empty.IsFinished());
    Digest reference;
    // Finishing without any input is the other way to digest the empty message, so both must give
    // the same text.
    reference.Finish();
    EXPECT_EQ(std::string(empty.ToHex().CStr()), reference.ToHex().CStr());
    // Init reopens a finished digest and sets the count back to 0, so one object can serve several
    // messages.
    empty.Init();
    EXPECT_FALSE(empty.IsFinished());
    EXPECT_EQ(empty.ByteCount(), 0);
}

TEST(MessageDigest, FinishingAndRefusedInput)
{
    // Hex digits are two per digest byte: 16, 20, 32 and 64 bytes give 32, 40, 64 and 128 digits.
    ExpectStateRules<Md5>(32);
    ExpectStateRules<Sha1>(40);
    ExpectStateRules<Sha256>(64);
    ExpectStateRules<Sha512>(128);
}

TEST(MessageDigest, ProcessBlockCountsTheBytes)
{
    // 300 bytes are two SHA-512 blocks of 128 and a tail of 44, the split used below.
    const std::vector<uint8_t> bytes = TestBuffer(300);
    Sha512 pieces;
    pieces.ProcessBlock(bytes.data());
    pieces.ProcessBlock(bytes.data() + 128);
    EXPECT_EQ(pieces.ByteCount(), 256);
    // The padding holds the length of the whole message, so the two blocks must have been counted.
    // Here that is 300 * 8 = 2400 bits; counting only the tail would give 352 and a different
    // digest.
    pieces.FinishWith(bytes.data() + 256, 44);
    Sha512 whole;
    // No Finish is needed, since 300 is not a multiple of 128 and Feed therefore closes the digest
    // itself.
    whole.Feed(bytes.data(), 300);
    EXPECT_EQ(std::string(pieces.ToHex().CStr()), whole.ToHex().CStr());
}

TEST(MessageDigest, ByteOrderOfTheDigest)
{
    // MD5 stores its words little-endian, the SHA family big-endian.
    Md5 md5;
    md5.Finish();
    // Large enough for the longest digest, SHA-512. MD5 fills only the first 16 bytes, so its last
    // one is at index 15.
    uint8_t bytes[64];
    md5.ToBytes(bytes);
    // The empty message's MD5 starts with d41d8cd9; storing that first word in the opposite byte
    // order would put 0xd9 here.
    EXPECT_EQ(bytes[0], 0xd4);
    EXPECT_EQ(bytes[15], 0x7e);
    Sha512 sha;
    sha.Finish();
    sha.ToBytes(bytes);
    // SHA-512 of the empty message starts with the word cf83e1357eefb8bd, so the opposite byte
    // order would give 0xbd here.
    EXPECT_EQ(bytes[0], 0xcf);
    EXPECT_EQ(bytes[63], 0x3e);
}

}  // namespace
