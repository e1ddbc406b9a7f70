// The engine contract that game components rely on: lifecycle order, tasks and time,
// handles, instancing, templates, finds and scene switching.
#include "platform/engine/engine.h"
#include "platform/engine/off_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace pp;

namespace {

// Pins down the order in which the engine wakes, starts, steps and destroys components, and how
// tasks, handles, templates and scene switches behave around those steps. Most tests build a small
// scene with load(), advance it with frames() or engine.frame(), and compare what was recorded.
// Recorder components write lifecycle steps to this shared list, while Waiter keeps task progress
// in its own marks. Timing checks count game time, 0.02 s a frame unless a test says otherwise.
std::vector<std::string> gLog;

// Records every step it receives, tagged with its object's name.
class Recorder : public ComponentOf<Recorder> {
public:
    void awake() override { gLog.push_back(object().name() + ".awake"); }
    void start() override { gLog.push_back(object().name() + ".start"); }
    void update() override { gLog.push_back(object().name() + ".update"); }
    void fixedUpdate() override { gLog.push_back(object().name() + ".fixed"); }
    void lateUpdate() override { gLog.push_back(object().name() + ".late"); }
    void onDestroy() override { gLog.push_back(object().name() + ".destroy"); }
};

// Carries a plain value and overrides no lifecycle step, so it can tell objects and copies apart
// without adding to the log.
class Counter : public ComponentOf<Counter> {
public:
    int value = 0;
};

struct EngineTest : ::testing::Test {
    // The list is global, so entries from an earlier test would otherwise show up in this one.
    void SetUp() override { gLog.clear(); }
    Engine engine{[] {
        Services s;
        s.physics = [] { return makeNullWorld(); };
        return s;
    }()};
    // Registers the builder under the number and switches to it at once, without waiting for a
    // frame. The returned reference is good until the next scene switch.
    Scene& load(Engine::SceneBuilder build, int number = 0) {
        engine.addScene(number, std::move(build));
        engine.loadSceneNow(number);
        return *engine.scene();
    }
    void frames(int n, double dt = 0.02) {
        for (int i = 0; i < n; ++i) engine.frame(dt);
    }
};

} // namespace

TEST_F(EngineTest, BuildWakesInCreationOrderThenStartsBeforeFirstSteps) {
    load([](Scene& s) {
        s.create("a").add<Recorder>();
        s.create("b").add<Recorder>();
    });
    // Loading alone wakes the components; start() waits for the first frame.
    EXPECT_EQ(gLog, (std::vector<std::string>{"a.awake", "b.awake"}));
    gLog.clear();
    engine.frame(0.02);
    // Each phase runs over all objects before the next phase begins. A 0.02 s frame is exactly one
    // fixed step, hence one ".fixed" entry per object.
    EXPECT_EQ(gLog, (std::vector<std::string>{"a.start", "b.start", "a.fixed", "b.fixed", "a.update", "b.update",
                                              "a.late", "b.late"}));
}

TEST_F(EngineTest, InactiveObjectWakesOnFirstActivationAndStartsNextFrame) {
    Scene& s = load([](Scene& s) {
        auto& o = s.create("late");
        o.add<Recorder>();
        o.setActive(false);
    });
    frames(2);
    EXPECT_TRUE(gLog.empty());
    s.find("late");  // inactive objects are not found
    EXPECT_EQ(s.find("late"), nullptr);
    // The object list also holds inactive objects, so it is the way to reach one that find() does
    // not return.
    Object* late = s.objects().front();
    late->setActive(true);
    // Waking happens inside setActive(), before any frame runs.
    EXPECT_EQ(gLog, (std::vector<std::string>{"late.awake"}));
    engine.frame(0.02);
    EXPECT_EQ(gLog[1], "late.start");
}

TEST_F(EngineTest, ObjectMadeDuringFrameWakesAtOnceAndStepsFromNextFrame) {
    struct Spawner : ComponentOf<Spawner> {
        void update() override {
            // Spawns once only; a second object in the next frame would add its own wake-up to the
            // log.
            if (done) return;
            done = true;
            scene().create("spawned").add<Recorder>();
        }
        bool done = false;
    };
    load([](Scene& s) { s.create("spawner").add<Spawner>(); });
    engine.frame(0.02);
    // The late phase of this frame comes after the spawn, yet the new object gets no step from it.
    EXPECT_EQ(gLog, (std::vector<std::string>{"spawned.awake"}));
    gLog.clear();
    engine.frame(0.02);
    ASSERT_FALSE(gLog.empty());
    EXPECT_EQ(gLog.front(), "spawned.start");
}

TEST_F(EngineTest, PhysicsStepsFollowScaledGameTime) {
    struct FixedCount : ComponentOf<FixedCount> {
        void fixedUpdate() override { ++count; }
        int count = 0;
    };
    Scene& s = load([](Scene& s) { s.create("f").add<FixedCount>(); });
    auto* f = s.findObjectOfType<FixedCount>();
    // Frames of 0.1 s hold five fixed steps of 0.02 s each, so ten frames give 50. At half speed
    // the same frames add 25, and at zero none.
    frames(10, 0.1);  // one second
    EXPECT_EQ(f->count, 50);
    engine.time().setTimeScale(0.5f);
    frames(10, 0.1);
    EXPECT_EQ(f->count, 75);
    engine.time().setTimeScale(0.0f);
    frames(10, 0.1);
    EXPECT_EQ(f->count, 75);
    // 1.0 s at full speed, 0.5 s at half speed and nothing while stopped.
    EXPECT_NEAR(engine.time().time(), 1.5, 1e-9);
}

TEST_F(EngineTest, FrameTimeIsClamped) {
    load([](Scene&) {});
    // Unclamped, 5 s would ask for 250 fixed steps in a single frame.
    engine.frame(5.0);
    EXPECT_DOUBLE_EQ(engine.time().time(), Time::kMaxFrame);
}

namespace {
// Holds one small task for each kind of wait the engine offers. The marks show how far a task has
// come, and in which order tasks resumed within a frame.
struct Waiter : ComponentOf<Waiter> {
    std::vector<std::string> marks;
    Task waitSeconds(double t) {
        marks.push_back("begin");
        co_await seconds(t);
        marks.push_back("after");
    }
    Task everyFrame() {
        for (int i = 0; i < 3; ++i) {
            marks.push_back("frame" + std::to_string(i));
            co_await nextFrame();
        }
    }
    Task endOfFrames() {
        marks.push_back("first");
        co_await endOfFrame();
        marks.push_back("end");
        co_await endOfFrame();
        marks.push_back("end2");
    }
    Task inner() {
        co_await nextFrame();
        marks.push_back("inner");
    }
    // Awaits another task, so it goes on only when inner() has finished.
    Task outer() {
        co_await inner();
        marks.push_back("outer");
    }
    // The flag is read through the pointer at each check, so it must outlive the task.
    Task waitFlag(const bool* flag) {
        co_await until([flag] { return *flag; });
        marks.push_back("flag");
    }
    // Has no end of its own: it stops only when the engine drops it. The first tick comes from
    // startTask() itself.
    Task forever() {
        while (true) {
            ++ticks;
            co_await nextFrame();
        }
    }
    Task throws() {
        // Waiting first makes the exception come out of a resumed step inside a frame, not out of
        // startTask().
        co_await nextFrame();
        throw std::runtime_error("boom");
    }
    int ticks = 0;
};
} // namespace

TEST_F(EngineTest, TaskRunsFirstStepAtOnceAndWaitsGameSeconds) {
    Scene& s = load([](Scene& s) { s.create("w").add<Waiter>(); });
    auto* w = s.findObjectOfType<Waiter>();
    w->startTask(w->waitSeconds(1.0));
    EXPECT_EQ(w->marks, (std::vector<std::string>{"begin"}));
    // 49 frames are 0.98 s, just short of the wait. Two more make 1.02 s, which leaves room for
    // rounding in the summed time.
    frames(49);
    EXPECT_EQ(w->marks.size(), 1u);
    frames(2);
    EXPECT_EQ(w->marks.back(), "after");
}

TEST_F(EngineTest, SecondsWaitStopsWhileTimeScaleIsZero) {
    Scene& s = load([](Scene& s) { s.create("w").add<Waiter>(); });
    auto* w = s.findObjectOfType<Waiter>();
    engine.time().setTimeScale(0.0f);
    w->startTask(w->waitSeconds(0.5));
    // Four seconds of frames at zero scale use up none of the wait.
    frames(200);
    EXPECT_EQ(w->marks.size(), 1u);
    engine.time().setTimeScale(1.0f);
    // 26 frames are 0.52 s, just past the half second that was still due in full.
    frames(26);
    EXPECT_EQ(w->marks.back(), "after");
}

TEST_F(EngineTest, NextFrameEndOfFrameNestedAndConditionWaits) {
    Scene& s = load([](Scene& s) { s.create("w").add<Waiter>(); });
    auto* w = s.findObjectOfType<Waiter>();
    w->startTask(w->everyFrame());
    EXPECT_EQ(w->marks, (std::vector<std::string>{"frame0"}));
    engine.frame(0.02);
    EXPECT_EQ(w->marks.back(), "frame1");

    w->marks.clear();
    w->startTask(w->endOfFrames());
    engine.frame(0.02);
    // The first task is still running and adds "frame2" during the frame; the end-of-frame wait
    // resumes after it.
    EXPECT_EQ(w->marks, (std::vector<std::string>{"first", "frame2", "end"}));
    engine.frame(0.02);
    // A second wait made at the end of a frame is for the end of the next one, not the same one.
    EXPECT_EQ(w->marks.back(), "end2");

    w->marks.clear();
    w->startTask(w->outer());
    EXPECT_TRUE(w->marks.empty());
    engine.frame(0.02);
    // The outer task resumes in the same frame in which the inner one ends, without losing a frame
    // at the hand-over.
    EXPECT_EQ(w->marks, (std::vector<std::string>{"inner", "outer"}));

    bool flag = false;
    w->marks.clear();
    w->startTask(w->waitFlag(&flag));
    frames(3);
    EXPECT_TRUE(w->marks.empty());
    flag = true;
    engine.frame(0.02);
    EXPECT_EQ(w->marks, (std::vector<std::string>{"flag"}));
}

TEST_F(EngineTest, TasksEndWhenTheirObjectIsDeactivatedOrDestroyed) {
    Scene& s = load([](Scene& s) {
        s.create("a").add<Waiter>();
        s.create("b").add<Waiter>();
    });
    auto* a = s.find("a")->get<Waiter>();
    auto* b = s.find("b")->get<Waiter>();
    a->startTask(a->forever());
    b->startTask(b->forever());
    frames(2);
    // One tick at startTask() and one for each of the two frames.
    EXPECT_EQ(a->ticks, 3);
    a->object().setActive(false);
    a->object().setActive(true);  // reactivating does not revive the task
    // The second object tests the other way out: its task must go when the destroy takes effect,
    // leaving no task listed.
    s.destroy(b->object());
    frames(3);
    EXPECT_EQ(a->ticks, 3);
    EXPECT_EQ(s.find("b"), nullptr);
    EXPECT_TRUE(s.taskNames().empty());
}

TEST_F(EngineTest, ThrowingTaskIsLoggedAndEndsWithoutTakingTheFrameDown) {
    Scene& s = load([](Scene& s) { s.create("w").add<Waiter>(); });
    auto* w = s.findObjectOfType<Waiter>();
    w->startTask(w->throws(), "throws");
    // The first frame resumes the task into its exception; the second shows that the engine still
    // steps afterwards.
    EXPECT_NO_THROW(frames(2));
    EXPECT_TRUE(s.taskNames().empty());
}

TEST_F(EngineTest, HandlesReadAsNoneOnceTheDestroyTakesEffect) {
    Scene& s = load([](Scene& s) {
        auto& parent = s.create("parent");
        s.create("child", &parent).add<Counter>();
    });
    Ref<Object> parent = s.find("parent");
    // The counter sits on the child, so its handle also shows that destroying a parent takes the
    // whole tree. Raw pointers would dangle here, while a Ref can be asked.
    Ref<Counter> counter = s.findObjectOfType<Counter>();
    s.destroy(*parent);
    EXPECT_TRUE(parent);  // still there until the end of the frame
    engine.frame(0.02);
    EXPECT_FALSE(parent);
    EXPECT_FALSE(counter);
    EXPECT_EQ(s.findObjectOfType<Counter>(), nullptr);
    EXPECT_TRUE(parent == nullptr);
}

TEST_F(EngineTest, DestroyWithDelayCountsGameTime) {
    Scene& s = load([](Scene& s) { s.create("x").add<Recorder>(); });
    s.destroy(*s.find("x"), 1.0);
    // 0.98 s is too early for the one-second delay; two more frames take it to 1.02 s.
    frames(49);
    EXPECT_NE(s.find("x"), nullptr);
    frames(2);
    EXPECT_EQ(s.find("x"), nullptr);
    // Being last in the log also means that no step reached the object after its onDestroy().
    EXPECT_EQ(gLog.back(), "x.destroy");
}

TEST_F(EngineTest, InstancingCopiesTheTreeAndNamesTheCopyWithClone) {
    // The path and the object's name differ on purpose: the copy is named after the object, "7",
    // not after the last part of the path.
    Object& tmpl = engine.resources().createTemplate("Levels/7/3", "7");
    tmpl.setTag("object");
    tmpl.setLocalScale(Vec3(2.0f));
    tmpl.add<Counter>().value = 42;
    engine.resources().createTemplate("leaf", &tmpl).add<Recorder>();
    Scene& s = load([](Scene&) {});
    // Position and rotation come from the arguments, while tag, scale and component values come
    // from the template.
    Object& copy = s.instantiate(*engine.resources().load("Levels/7/3"), Vec3(1, 2, 3), Quat(1, 0, 0, 0));
    EXPECT_EQ(copy.name(), "7(Clone)");
    EXPECT_EQ(copy.parent(), nullptr);
    EXPECT_EQ(copy.tag(), "object");
    EXPECT_EQ(copy.localScale(), Vec3(2.0f));
    EXPECT_EQ(copy.position(), Vec3(1, 2, 3));
    EXPECT_EQ(copy.get<Counter>()->value, 42);
    ASSERT_EQ(copy.children().size(), 1u);
    // Only the root of the copy gets the "(Clone)" suffix; children keep their plain names.
    EXPECT_EQ(copy.children()[0]->name(), "leaf");
    // A single entry: the copy's leaf woke, the template's leaf never did.
    EXPECT_EQ(gLog, (std::vector<std::string>{"leaf.awake"}));
    // The copy's components are its own.
    copy.get<Counter>()->value = 1;
    EXPECT_EQ(tmpl.get<Counter>()->value, 42);
}

TEST_F(EngineTest, TemplateChangesPersistForLaterCopiesAndLoads) {
    engine.resources().createTemplate("Levels/2/1", "1");
    Scene& s = load([](Scene&) {});
    Object* tmpl = engine.resources().load("Levels/2/1");
    // load() hands out the template itself, not a copy, so the change reaches later copies and
    // later loads. The trailing space has to survive as part of the name.
    tmpl->setName("1 ");
    EXPECT_EQ(s.instantiate(*tmpl).name(), "1 (Clone)");
    EXPECT_EQ(engine.resources().load("Levels/2/1")->name(), "1 ");
    EXPECT_EQ(engine.resources().load("Levels/2/99"), nullptr);
}

TEST_F(EngineTest, LoadersMakeTemplatesOnceAndMissesAreRemembered) {
    int calls = 0;
    // Called for paths under "Levels" that are not known yet; returning null reports a miss.
    engine.resources().addLoader("Levels", [&](Resources& r, const std::string& path) -> Object* {
        ++calls;
        if (path != "Levels/1/1") return nullptr;
        return &r.createTemplate(path, "1");
    });
    EXPECT_NE(engine.resources().load("Levels/1/1"), nullptr);
    EXPECT_NE(engine.resources().load("Levels/1/1"), nullptr);
    EXPECT_EQ(engine.resources().load("Levels/1/2"), nullptr);
    EXPECT_EQ(engine.resources().load("Levels/1/2"), nullptr);
    // One call for the path that exists and one for the miss; the repeated loads were answered
    // from memory.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(engine.resources().load("Nothing/1"), nullptr);
}

TEST_F(EngineTest, FindsSeeActiveObjectsOnlyInCreationOrder) {
    Scene& s = load([](Scene& s) {
        // The inactive object comes first in creation order with value 1, so a find that failed to
        // skip it would return it.
        auto& hidden = s.create("hidden");
        hidden.setTag("object");
        hidden.add<Counter>().value = 1;
        hidden.setActive(false);
        auto& parent = s.create("parent");
        parent.setActive(false);
        // Active itself but under an inactive parent, which is enough to hide it from the finds.
        auto& under = s.create("under", &parent);
        under.setTag("object");
        auto& first = s.create("first");
        first.setTag("object");
        first.add<Counter>().value = 2;
        auto& second = s.create("second");
        second.setTag("object");
        second.add<Counter>().value = 3;
    });
    EXPECT_EQ(s.findObjectOfType<Counter>()->value, 2);
    EXPECT_EQ(s.findObjectsOfType<Counter>().size(), 2u);
    EXPECT_EQ(s.findWithTag("object")->name(), "first");
    // Four objects carry the tag; the inactive one and the one under the inactive parent drop out.
    EXPECT_EQ(s.findAllWithTag("object").size(), 2u);
    EXPECT_EQ(s.find("under"), nullptr);
}

TEST_F(EngineTest, SceneSwitchTakesEffectAtTheStartOfTheNextFrame) {
    struct Switcher : ComponentOf<Switcher> {
        void update() override {
            if (asked) return;
            asked = true;
            // Only records the request: the rest of this frame still runs in the old scene.
            engine().loadScene(1);
            sawOldScene = scene().find("menuThing") != nullptr;
        }
        bool asked = false;
        bool sawOldScene = false;
    };
    engine.addScene(1, [](Scene& s) { s.create("gameThing").add<Recorder>(); });
    Scene& menu = load([](Scene& s) {
        s.create("menuThing").add<Recorder>();
        s.create("switcher").add<Switcher>();
    });
    // A handle, because the object is gone after the switch and a raw pointer could not be asked
    // about it.
    Ref<Object> thing = menu.find("menuThing");
    engine.frame(0.02);
    EXPECT_EQ(engine.scene()->number(), 0);
    EXPECT_TRUE(thing);
    EXPECT_EQ(engine.pendingScene(), 1);
    gLog.clear();
    engine.frame(0.02);
    EXPECT_FALSE(thing);
    EXPECT_EQ(engine.scene()->number(), 1);
    // The old scene is taken down before the new one is built, and the new one wakes and starts
    // within that same frame.
    EXPECT_EQ(gLog.front(), "menuThing.destroy");
    EXPECT_EQ(gLog[1], "gameThing.awake");
    EXPECT_EQ(gLog[2], "gameThing.start");
}

TEST_F(EngineTest, ThrowingComponentDoesNotStopOthers) {
    struct Bad : ComponentOf<Bad> {
        void update() override { throw std::runtime_error("bad"); }
    };
    load([](Scene& s) {
        // Created first, so its exception comes before the other object's update() in the same
        // phase.
        s.create("bad").add<Bad>();
        s.create("good").add<Recorder>();
    });
    gLog.clear();
    EXPECT_NO_THROW(engine.frame(0.02));
    EXPECT_NE(std::find(gLog.begin(), gLog.end(), "good.update"), gLog.end());
}

TEST_F(EngineTest, WorldTransformGoesThroughParents) {
    Scene& s = load([](Scene& s) {
        auto& parent = s.create("parent");
        parent.setLocalPosition(Vec3(1, 0, 0));
        parent.setLocalScale(Vec3(2.0f));
        auto& child = s.create("child", &parent);
        child.setLocalPosition(Vec3(0, 1, 0));
    });
    Object* child = s.find("child");
    // The child's offset is scaled by the parent, then moved: (1, 0, 0) + 2 * (0, 1, 0) = (1, 2,
    // 0).
    EXPECT_EQ(child->position(), Vec3(1, 2, 0));
    child->setPosition(Vec3(3, 0, 0));
    // Setting a world position runs the same sum backwards: (3 - 1) / 2 = 1 on x.
    EXPECT_EQ(child->localPosition(), Vec3(1, 0, 0));
    EXPECT_EQ(child->lossyScale(), Vec3(2.0f));
}

TEST(EulerTest, WritingAndReadingAreInverses) {
    for (const Vec3 angles : {Vec3(10, 20, 30), Vec3(-45, 170, -90), Vec3(89, 0, 0), Vec3(0, -179, 179)}) {
        const Vec3 back = toEulerDegrees(eulerDegrees(angles));
        // Compares the rotations rather than the angles, since different angle triples can
        // describe the same rotation.
        const Quat a = eulerDegrees(angles), b = eulerDegrees(back);
        // The absolute value is needed because a quaternion and its negative are the same
        // rotation, with a dot product of -1.
        EXPECT_NEAR(std::abs(glm::dot(a, b)), 1.0f, 1e-5f) << angles.x << " " << angles.y << " " << angles.z;
    }
}

// Off-frame work still running when the engine ends is waited for: cut off by the program's
// exit, it would meet the libraries' exit clean-up half way (a crash at exit).
TEST(OffFrameWork, TheEngineEndWaitsForWorkStillRunning) {
    // Declared outside the inner block so that both outlive the engine and the work that refers to
    // them; atomic because another thread writes it.
    std::atomic<bool> ended{false};
    std::promise<void> started;
    {
        Services s;
        s.physics = [] { return makeNullWorld(); };
        Engine engine(std::move(s));
        runOffFrame([&] {
            started.set_value();
            // Keeps the work busy while the engine is being destroyed at the end of the block; an
            // engine that did not wait would leave the flag false.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ended = true;
        });
        // Makes sure the work has really begun, so the engine's end meets it running and not still
        // queued.
        started.get_future().wait();
    }
    EXPECT_TRUE(ended);
}
