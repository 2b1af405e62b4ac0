// The editor beside the host's other threads: frames only read the room, so
// a state save (shared hold) and the audio thread may run alongside them.

#include "EditorFixture.hpp"

#include "EngineState.hpp"

#include <atomic>
#include <thread>

TEST_F(EditorTest, FramesOnlyReadTheRoomWhileAStateSaveReadsItToo)
{
    clearRoom();
    WallModel& wall = addWall(-5, 0, 5, 0);
    wall.start.selected = 2;
    wall.end.selected = 2;
    frame();
    std::atomic<bool> saving{true};
    std::thread saver([&] {
        while (saving)
        {
            SharedHold hold(room().lock);
            const nlohmann::json state = writeControllerState(engine);
            EXPECT_EQ(state.at("room").at("walls").size(), 1u);
        }
    });
    for (int i = 0; i < 200; ++i)
        editor.drawCanvas(nullptr);
    saving = false;
    saver.join();
    EXPECT_EQ(wall.selected, 0);
}

TEST_F(EditorTest, InputAndFramesSerialiseWithTheAudioThreadsUpdates)
{
    frame();
    std::atomic<bool> running{true};
    std::thread audio([&] {
        while (running)
            engine.update();
    });
    for (int i = 0; i < 100; ++i)
    {
        frame();
        drag(395, 350, 400, 340);
        move(300, 200);
        type('m');
    }
    running = false;
    audio.join();
    SharedHold hold(room().lock);
    EXPECT_GE(room().mics.size(), 2u);
}
