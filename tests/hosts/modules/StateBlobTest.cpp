// State through the hosts' interfaces: the CLAP stream in small pieces, the
// VST2 chunk, and parameter 0 carried with the states.

#include "ClapInstance.hpp"
#include "Vst2Instance.hpp"

#include <gtest/gtest.h>

using namespace TestHost;

TEST(ClapState, SaveThroughThreeBytesPerWriteGivesTheWholeBlob)
{
    ClapModule module(TESSARO_CLAP_MODULE);
    ClapInstance instance(module);
    instance.activate();
    instance.process(128);

    const Blob whole = instance.saveState();
    ClapOutputStream smallPieces(3);
    ASSERT_TRUE(instance.saveState(smallPieces));
    EXPECT_GE(smallPieces.writeCalls(), (whole.size() + 2) / 3);  // the plug-in really wrote in pieces
    EXPECT_EQ(smallPieces.bytes(), whole);

    ASSERT_GE(whole.size(), 2u);
    EXPECT_EQ(whole[whole.size() - 2], '\xfe');
    EXPECT_EQ(whole[whole.size() - 1], '\0');
    EXPECT_TRUE(blobValue(whole, "ControllerState").has_value());
    EXPECT_TRUE(blobValue(whole, "PluginState").has_value());
    EXPECT_EQ(blobValue(whole, "dummy_param"), "0");
}

TEST(ClapState, SaveIntoAStreamThatTakesNothingFailsInsteadOfHanging)
{
    ClapModule module(TESSARO_CLAP_MODULE);
    ClapInstance instance(module);
    ClapOutputStream full(0);
    EXPECT_FALSE(instance.saveState(full));
}

TEST(ClapState, BlobLoadsIntoAnotherInstanceInAnyPieceSize)
{
    ClapModule module(TESSARO_CLAP_MODULE);
    ClapInstance source(module);
    source.activate();
    source.queueParamValue(0, -1.0);
    source.process(128);
    const Blob saved = source.saveState(3);
    ASSERT_EQ(blobValue(saved, "dummy_param"), "-1");

    for (const uint64_t piece : {uint64_t(3), uint64_t(511), kUnlimited})
    {
        SCOPED_TRACE(testing::Message() << piece << " bytes per read");
        ClapInstance restored(module);
        ASSERT_TRUE(restored.loadState(saved, piece));
        EXPECT_EQ(restored.paramValue(0), -1.0);
        EXPECT_GE(restored.hostCalls().paramRescans.load(), 1);  // told the host to read the values again
        EXPECT_EQ(restored.saveState(), saved);
    }
}

TEST(Vst2State, ChunkCarriesTheStatesAndParameterAndLoadsIntoAnotherEffect)
{
    Vst2Module module(TESSARO_VST2_MODULE);
    Vst2Instance source(module);
    source.setMainsOn(true);
    source.setParameter(0, 0.0f);  // -1 within -1..1
    source.processReplacing(128);
    const Blob saved = source.chunk();
    ASSERT_GE(saved.size(), 2u);
    EXPECT_EQ(saved[saved.size() - 1], '\0');
    EXPECT_TRUE(blobValue(saved, "ControllerState").has_value());
    EXPECT_TRUE(blobValue(saved, "PluginState").has_value());
    EXPECT_EQ(blobValue(saved, "dummy_param"), "-1");

    Vst2Instance restored(module);
    EXPECT_EQ(restored.setChunk(saved), 1);
    EXPECT_EQ(restored.parameter(0), 0.0f);
    EXPECT_EQ(restored.chunk(), saved);
}

TEST(Vst2State, TooShortChunksAreIgnored)
{
    Vst2Module module(TESSARO_VST2_MODULE);
    Vst2Instance instance(module);
    const Blob before = instance.chunk();
    for (const Blob& chunk : {Blob{}, Blob{'\0'}})
    {
        SCOPED_TRACE(testing::Message() << chunk.size() << " bytes");
        EXPECT_EQ(instance.setChunk(chunk), 0);
        EXPECT_EQ(instance.chunk(), before);
    }
}

// A chunk from a project file that is cut short or corrupt is refused whole:
// nothing past its end is read (every chunk ends against an unreadable page,
// Vst2Instance::setChunk), and the room and the next save stay as they were.
TEST(Vst2State, ChunkCutShortOrCorruptIsRefusedWithoutReadingPastItsEnd)
{
    Vst2Module module(TESSARO_VST2_MODULE);
    Vst2Instance instance(module);
    instance.setMainsOn(true);
    instance.processReplacing(128);
    const Blob before = instance.chunk();

    // The same chunk naming another room, which a load that was taken would apply.
    const std::string text = *blobValue(before, "ControllerState");
    const std::string id = "\"stateId\":-1";
    const size_t at = text.find(id);
    ASSERT_NE(at, std::string::npos);
    const std::string otherText = std::string(text).replace(at, id.size(), "\"stateId\":4242");
    Blob other;
    for (const std::string& piece : blobStrings(before))
    {
        const std::string& written = piece == text ? otherText : piece;
        other.insert(other.end(), written.begin(), written.end());
        other.push_back('\0');
    }
    ASSERT_EQ(other.size(), before.size() + otherText.size() - text.size());

    std::vector<size_t> taken;  // lengths of the cut chunks that were taken
    for (size_t length = 0; length < other.size(); ++length)
        if (instance.setChunk(Blob(other.begin(), other.begin() + long(length))) != 0)
            taken.push_back(length);
    EXPECT_TRUE(taken.empty()) << taken.size() << " cut chunks taken, the first " << taken.front() << " bytes long";
    Blob unterminated = other;
    unterminated.back() = 'x';
    EXPECT_EQ(instance.setChunk(unterminated), 0);
    EXPECT_TRUE(instance.chunk() == before);

    EXPECT_EQ(instance.setChunk(other), 1);
    EXPECT_EQ(blobValue(instance.chunk(), "ControllerState"), otherText);
}
