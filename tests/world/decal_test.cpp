/*
 * Checks decals, parallax overlays, the bounded moving and bullet kinds and editor notes by saving
 * and loading their records, stepping them with Update and looking at what Render hands to a
 * recording driver. Record tests fill a memory bank, either through Save or field by field, and
 * read it back into an entity created by class name. LoadingMapVersion tells Load which record
 * layout to expect, so it is set before reading. Behaviour tests set fields directly, move the
 * clock or the camera, and then read the driver's Draws and Quads, which are cleared before a
 * second picture is compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "EffectsFixture.h"
#include "world/MapRecord.h"

namespace {

using DecalTest = EffectsTest;

class DecalMediaTest : public EffectsMediaTest {
 protected:
  void SetUp() override {
    EffectsMediaTest::SetUp();
    // Two 16 x 16 halves of different colour, so the 32 pixel wide picture holds two distinct
    // frames.
    PutPNG("gfx/sign.png", *Picture(32, 16, [](int x, int) { return x < 16 ? 0xFF8C1C24u : 0xFFC2452Du; }));
    // The URL points at the picture stored just above, and the animation name is what the record
    // tests look up with FindAnimation.
    Put("gfx/sign.ini",
        "[Image]\r\nURL=pak::gfx\\sign.png\r\nFrameWidth=16\r\nFrameHeight=16\r\n"
        "[Animations]\r\nAnimation=blink,0,1,100,1\r\n");
  }

  // Each call fills a fresh bank, so the bank's Size() is exactly the size of one record. The size
  // comparisons below rely on that.
  static BankRef Saved(TEntity& e) {
    auto bank = std::make_shared<TBank>();
    TBankStream out(bank);
    e.Save(out);
    return bank;
  }
  // A new object of the class read from the bank; the stream must be used up.
  template <class T>
  std::shared_ptr<T> Loaded(const BankRef& bank, const char* className) {
    // The cast is unchecked: className has to name T or a class derived from it.
    auto e = std::static_pointer_cast<T>(CreateEntityByName(className));
    EXPECT_TRUE(e) << className;
    // EXPECT_TRUE does not leave the function, and ASSERT_TRUE cannot be used where a value is
    // returned, hence the explicit null that callers test for.
    if (!e) return nullptr;
    TBankStream in(bank);
    e->Load(in);
    EXPECT_EQ(in.Pos(), in.Size()) << className;
    return e;
  }
};

TEST_F(DecalMediaTest, RecordsRoundTrip) {
  // The version 4 layout includes the two fade distances, which Save writes and Load has to read
  // back.
  LoadingMapVersion = 4;
  auto decal = NewObject<TDecal>();
  decal->Image = LoadINIImage("pak::gfx\\sign.ini");
  ASSERT_TRUE(decal->Image);
  // The record holds the animation's name, not the object. Load finds it again in the image it has
  // just loaded, which is why the name is compared below.
  decal->_defaultAnimation = decal->Image->FindAnimation("blink");
  decal->_destroyOnAnimationEnd = 1;
  decal->_fadeDistanceMin = 100;
  decal->_fadeDistanceMax = 300;
  decal->IsSolid = 1;
  decal->X = 40;
  decal->Name = "sign";
  auto d = Loaded<TDecal>(Saved(*decal), "TDecal");
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->Image);
  EXPECT_EQ(d->Image->URL, "pak::gfx\\sign.ini");
  ASSERT_TRUE(d->_defaultAnimation);
  EXPECT_EQ(d->_defaultAnimation->Name, "blink");
  EXPECT_EQ(d->_destroyOnAnimationEnd, 1);
  EXPECT_FLOAT_EQ(d->_fadeDistanceMin, 100);
  EXPECT_FLOAT_EQ(d->_fadeDistanceMax, 300);
  EXPECT_FLOAT_EQ(d->X, 40);
  EXPECT_EQ(d->Name, "sign");
  EXPECT_EQ(d->Collision, 0);      // a solid decal blocks movement
  EXPECT_FLOAT_EQ(d->Alpha, 0.0f);  // fades in by distance

  auto overlay = NewObject<TParallaxOverlay>();
  overlay->Image = LoadINIImage("pak::gfx\\sign.ini");
  overlay->_overlayScaleX = 0.25f;
  overlay->_overlayScaleY = 0.5f;
  // Deliberately not the frame width: finding 16 after loading shows that the size came from the
  // image and not from this field.
  overlay->CollisionBoxWidth = 3;
  auto o = Loaded<TParallaxOverlay>(Saved(*overlay), "TParallaxOverlay");
  ASSERT_TRUE(o && o->Image);
  EXPECT_FLOAT_EQ(o->_overlayScaleX, 0.25f);
  EXPECT_FLOAT_EQ(o->_overlayScaleY, 0.5f);
  EXPECT_EQ(o->CollisionBoxWidth, 16);  // the image's size
  EXPECT_EQ(o->ForceRender, 1);

  // Has to be set before the notes are created, because outside the editor a note disposes itself
  // and the check on Disposed would fail.
  editorHost.editor = true;
  auto note = NewObject<TNote>();
  note->_text = "Zombies come from the [b]north[/b]";
  auto n = Loaded<TNote>(Saved(*note), "TNote");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->_text, note->_text);
  EXPECT_EQ(n->Disposed, 0);

  // The bounded kinds store only the base record.
  TEntity plain;
  // The yardstick for the loop: a record of the same size as a plain entity's has no room for
  // fields of its own.
  const size_t baseSize = Saved(plain)->Size();
  for (const char* cls : {"TMovingDecal", "TBulletDecal"}) {
    auto e = CreateEntityByName(cls);
    ASSERT_TRUE(e) << cls;
    e->X = 7;
    auto bank = Saved(*e);
    EXPECT_EQ(bank->Size(), baseSize) << cls;
    EXPECT_FLOAT_EQ(Loaded<TEntity>(bank, cls)->X, 7) << cls;
  }
}

TEST_F(DecalMediaTest, VersionOneDecalReadsWithoutFadesAndIsSavedWithThem) {
  auto bank = std::make_shared<TBank>();
  {
    TBankStream out(bank);
    // Fields go out in the order Load reads them: image URL, animation name, the byte for
    // _destroyOnAnimationEnd, then the base record. Version 1 has no floats between the byte and
    // the base.
    WriteMapText(out, "pak::gfx\\sign.ini");
    WriteMapText(out, "blink");
    out.WriteByte(1);
    TEntity base;
    base.X = 64;
    base.Save(out);
  }
  // The record carries no version of its own, so this global alone makes Load skip the fade
  // distances. With 4 here it would take the first eight bytes of the base record for them.
  LoadingMapVersion = 1;
  auto old = Loaded<TDecal>(bank, "TDecal");
  ASSERT_TRUE(old && old->_defaultAnimation);
  EXPECT_FLOAT_EQ(old->X, 64);
  EXPECT_EQ(old->_destroyOnAnimationEnd, 1);
  EXPECT_FLOAT_EQ(old->_fadeDistanceMin, 0);
  EXPECT_FLOAT_EQ(old->_fadeDistanceMax, 0);
  EXPECT_FLOAT_EQ(old->Alpha, 1.0f);  // never fades

  // Save adds the two floats of 4 bytes each, so the version has to move up before the result is
  // read again.
  LoadingMapVersion = 4;
  auto again = Saved(*old);
  EXPECT_EQ(again->Size(), bank->Size() + 8);  // the two floats are written now
  auto current = Loaded<TDecal>(again, "TDecal");
  ASSERT_TRUE(current);
  EXPECT_FLOAT_EQ(current->X, 64);
  EXPECT_EQ(current->_defaultAnimation->Name, "blink");
}

// The same through a whole map file: a version-1 file is read without the
// floats, and saving writes version 4 with them; the note of the file is
// gone in play.
TEST_F(DecalMediaTest, VersionOneMapFileLoadsAndSavesAsVersionFour) {
  auto bank = std::make_shared<TBank>();
  {
    TBankStream out(bank);
    std::string error;
    ASSERT_EQ(NewObject<TMap>()->Save(out, &error), 1) << error;
  }
  // The empty map just saved serves as the header of the old file. Its last four bytes are the
  // root entity count, so entries can be appended straight after it.
  std::vector<uint8_t>& bytes = bank->Data();
  // Overwrites four bytes in place. memcpy is used because an offset such as 5 is not aligned for
  // an int32_t.
  auto poke = [&](size_t at, int32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
  poke(5, 1);                 // the format version
  // Has to come before the first entry: once records are appended, the last four bytes are no
  // longer the count.
  poke(bytes.size() - 4, 2);  // two root entities follow
  int32_t decalRecordSize = 0;
  // Appends one root entity as class name, record length and record bytes. The record is built in
  // a bank of its own first, because its length is written ahead of it.
  auto entry = [&](const char* cls, const std::function<void(TStream&)>& write) {
    auto record = std::make_shared<TBank>();
    TBankStream r(record);
    write(r);
    if (std::string(cls) == "TDecal") decalRecordSize = static_cast<int32_t>(record->Size());
    TBankStream out(bank);
    // A new stream starts at the beginning of the bank, so without the seek the entry would
    // overwrite the header.
    out.Seek(bank->Size());
    WriteMapText(out, cls);
    out.WriteInt(static_cast<int32_t>(record->Size()));
    out.WriteBytes(record->Buf(), record->Size());
  };
  entry("TDecal", [](TStream& s) {
    WriteMapText(s, "pak::gfx\\sign.ini");
    WriteMapText(s, "blink");
    s.WriteByte(0);
    TEntity base;
    base.X = 64;
    base.Save(s);
  });
  entry("TNote", [](TStream& s) {
    WriteMapText(s, "spawn here");
    TEntity().Save(s);
  });

  auto map = NewObject<TMap>();
  std::string error;
  TBankStream in(std::make_shared<TBank>(bytes));
  ASSERT_EQ(map->Load(in, &error), 1) << error;
  auto items = EntityList.Items();
  ASSERT_EQ(items.size(), 1u);  // the note disposed itself
  // The list holds base references; the dynamic cast gives null if the survivor is of another
  // class.
  auto decal = std::dynamic_pointer_cast<TDecal>(items[0]);
  ASSERT_TRUE(decal);
  EXPECT_FLOAT_EQ(decal->X, 64);
  EXPECT_FLOAT_EQ(decal->_fadeDistanceMax, 0);
  ASSERT_TRUE(decal->_defaultAnimation);
  EXPECT_EQ(decal->_defaultAnimation->Name, "blink");

  auto again = std::make_shared<TBank>();
  {
    TBankStream out(again);
    ASSERT_EQ(map->Save(out, &error), 1) << error;
  }
  // The same offset at which the old version number was poked in.
  EXPECT_EQ(again->PeekInt(5), 4);
  // One root entity now (the note is not saved in play), whose record grew
  // by the two floats.
  const std::string text(again->Data().begin(), again->Data().end());
  EXPECT_EQ(text.find("TNote"), std::string::npos);
  // The file is searched as raw bytes. "TDecal" has six letters, so name + 6 is where the record
  // length follows the class name, as in the entries written above.
  const size_t name = text.find("TDecal");
  ASSERT_NE(name, std::string::npos);
  EXPECT_EQ(again->PeekInt(name + 6), decalRecordSize + 8);
}

TEST_F(DecalMediaTest, MissingImageKeepsTheRecordAlignedAndDrawsNothing) {
  LoadingMapVersion = 4;
  auto bank = std::make_shared<TBank>();
  {
    TBankStream out(bank);
    // Nothing was stored under this URL. Load still has to consume the animation name, the byte
    // and both floats, although there is no image to look the animation up in.
    WriteMapText(out, "pak::gfx\\gone.png");
    WriteMapText(out, "blink");
    out.WriteByte(0);
    out.WriteFloat(0);
    out.WriteFloat(0);
    TEntity base;
    // The name lies behind all of the decal's own fields, so it only comes back intact if each of
    // them was read at its full size.
    base.Name = "after";
    base.Save(out);
  }
  auto d = Loaded<TDecal>(bank, "TDecal");
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->Image);
  EXPECT_FALSE(d->_defaultAnimation);
  EXPECT_EQ(d->Name, "after");
  // Both calls have to cope with a null Image.
  d->Update();
  d->Render();
  EXPECT_TRUE(effectsDriver->Draws.empty());

  // A record cut short fails cleanly.
  auto cut = std::make_shared<TBank>();
  {
    TBankStream out(cut);
    WriteMapText(out, "pak::gfx\\sign.ini");
    // Stands where the length of the name is read, with none of the 500 characters behind it.
    out.WriteInt(500);  // an animation name longer than what is left
  }
  // Created here and not through Loaded, so that Load is the only call inside EXPECT_THROW.
  auto e = CreateEntityByName("TDecal");
  TBankStream in(cut);
  EXPECT_THROW(e->Load(in), TStreamReadException);
}

TEST_F(DecalTest, FadesByDistanceFromTheViewCentre) {
  worldHost.screenWidth = 320;
  worldHost.screenHeight = 240;  // view centre (160, 120)
  struct Case {
    float min, max, distance;
    bool server, avatar;
    float alpha;
  };
  // Between the two distances alpha is (max - distance) / (max - min), limited to 0..1. For 100
  // and 300, a distance of 200 gives 100 / 200 = 0.5, 50 gives 1.25 and is cut to 1, and 450 gives
  // -0.75 and is cut to 0.
  const Case cases[] = {
      {100, 300, 50, false, true, 1.0f},  {100, 300, 200, false, true, 0.5f}, {100, 300, 300, false, true, 0.0f},
      {100, 300, 450, false, true, 0.0f}, {100, 300, 50, true, true, 0.0f},   // a server leaves it invisible
      {100, 300, 50, false, false, 0.0f},  // no avatar: likewise
      {150, 150, 200, false, true, 0.0f},  // no range: gone past the near distance, never undefined
      {0, 0, 50, false, true, 0.0f},       // no fade distances: alpha untouched
  };
  for (const Case& c : cases) {
    worldHost.server = c.server;
    effectsHost.localPlayer = c.avatar;
    auto d = NewObject<TDecal>();
    d->Image = nullptr;  // the centre is (X, Y)
    d->_fadeDistanceMin = c.min;
    d->_fadeDistanceMax = c.max;
    // Y equals the view centre's, so the distance is purely horizontal and is exactly c.distance.
    d->X = 160 + c.distance;
    d->Y = 120;
    // A start at 0 exposes an unwanted write: at distance 50 the formula would give 1, so a 0 on a
    // server or without an avatar means that Update left alpha alone.
    d->Alpha = 0;
    d->Update();
    EXPECT_NEAR(d->Alpha, c.alpha, 1e-5) << c.min << "-" << c.max << " at " << c.distance;
    EXPECT_FALSE(std::isnan(d->Alpha));
  }
}

TEST_F(DecalTest, BoundedKindsEvictTheirOldest) {
  // These references keep evicted decals alive, so that Disposed can still be read.
  std::vector<EntityRef> moving;
  for (int i = 0; i < 21; ++i) moving.push_back(CreateEntityByName("TMovingDecal"));
  EXPECT_EQ(MovingDecals().size(), 21u);
  EXPECT_EQ(moving.front()->Disposed, 0);  // the 21st is accepted without eviction
  // The 22nd evicts just the oldest, which leaves the count at 21.
  moving.push_back(CreateEntityByName("TMovingDecal"));
  EXPECT_EQ(moving.front()->Disposed, 1);
  EXPECT_EQ(moving[1]->Disposed, 0);
  EXPECT_EQ(MovingDecals().size(), 21u);

  std::vector<EntityRef> bullets;
  // This kind has its own limit: the 101st evicts the first and 100 remain.
  for (int i = 0; i < 101; ++i) bullets.push_back(CreateEntityByName("TBulletDecal"));
  size_t live = 0;
  // The moving decals from above are still in the list, so the class has to be tested.
  EntityList.ForEach([&](const EntityRef& e) { live += e->IsA<TBulletDecal>() ? 1 : 0; });
  EXPECT_EQ(live, 100u);
  EXPECT_EQ(bullets.front()->Disposed, 1);
  EXPECT_EQ(bullets[1]->Disposed, 0);
  EXPECT_EQ(bullets.back()->Disposed, 0);
}

TEST_F(DecalTest, DriftComesToRestOnceOrLeavesTheMap) {
  auto d = NewObject<TDecal>();
  d->Image = MakeImage(8, 8);
  d->X = 10;
  d->_vectorX = 1;
  d->_velocity = 2;
  d->_velocityFallout = 0.5f;
  // The velocity halves after each step: 2, 1, 0.5, 0.25, 0.125. The next step of 0.0625 is no
  // longer taken and the decal rests at 13.875. The remaining updates show that it stays there.
  for (int i = 0; i < 10; ++i) d->Update();
  EXPECT_NEAR(d->X, 10 + 2 + 1 + 0.5f + 0.25f + 0.125f, 1e-4);
  EXPECT_EQ(d->Enabled, 0);
  EXPECT_FLOAT_EQ(d->DepthBias, -9999999.0f);
  EXPECT_FLOAT_EQ(d->_velocity, 0);

  InstallMap();  // 256 x 224 pixels
  auto moving = std::static_pointer_cast<TMovingDecal>(CreateEntityByName("TMovingDecal"));
  moving->Image = MakeImage(8, 8);
  moving->X = 250;
  moving->_vectorX = 1;
  moving->_velocity = 10;
  // A factor of 1 keeps the speed constant. The limit is 256 + 8 = 264, so X = 260 is still
  // accepted and 270 is not.
  moving->_velocityFallout = 1;
  moving->Update();
  EXPECT_EQ(moving->Disposed, 0);  // 260 is within the image's width of the edge
  moving->Update();
  EXPECT_EQ(moving->Disposed, 1);
  // Disposal also takes the decal out of the list used for eviction.
  EXPECT_TRUE(MovingDecals().empty());
}

TEST_F(DecalMediaTest, DelaySoundAndAnimationPlayOnceThenDispose) {
  auto image = FramedImage(8, 8, 3);
  image->AddAnimation(TAnimation::Create("main", 0, 2, 40, TAnimation::ONCE));
  auto d = NewObject<TDecal>();
  d->Image = image;
  d->_defaultAnimation = image->FindAnimation("main");
  d->_destroyOnAnimationEnd = 1;
  d->_delay = 100;
  d->_smokePuffWeapon = NewObject<TObject>();
  d->_playSound = NewObject<TSound>();

  // One millisecond short of _delay: animation, smoke puff, sound and drawing all have to wait.
  clock.Advance(99);
  d->Update();
  d->Render();
  EXPECT_EQ(d->_playedAnimation, 0);
  EXPECT_EQ(d->_smokePuff, 0);
  EXPECT_EQ(d->_soundPlayed, 0);
  EXPECT_TRUE(effectsDriver->Draws.empty());

  // Exactly 100 ms have passed, so the limit is inclusive, and one Update starts all three.
  clock.Advance(1);
  d->Update();
  EXPECT_EQ(d->_playedAnimation, 1);
  EXPECT_EQ(d->_smokePuff, 1);
  EXPECT_EQ(d->_soundPlayed, 1);
  ASSERT_TRUE(d->Animation);
  EXPECT_EQ(d->Animation->Name, "main");
  int ticks = 0;
  // Three frames of 40 ms last 120 ms, or 7.5 ticks of 16 ms. The bounds below leave some slack
  // around that, and the cap of 100 ends the loop if disposal never happens.
  while (!d->Disposed && ticks < 100) {
    clock.Advance(16);
    d->Update();
    ++ticks;
  }
  EXPECT_EQ(d->Disposed, 1);
  EXPECT_GE(ticks, 6);  // three frames of 40 ms
  EXPECT_LE(ticks, 12);
}

TEST_F(DecalTest, OverlayKeepsItsAnimationPlayingOrEndsWithIt) {
  auto image = MakeImage(8, 8);
  // The animation runs over frames 0 and 1, so the image needs two.
  image->FrameCount = 2;
  image->AddAnimation(TAnimation::Create("clouds", 0, 1, 30, TAnimation::ONCE));
  auto overlay = NewObject<TParallaxOverlay>();
  overlay->Image = image;
  overlay->_defaultAnimation = image->FindAnimation("clouds");
  overlay->Update();
  ASSERT_TRUE(overlay->Animation);
  EXPECT_EQ(overlay->Animation->Name, "clouds");
  // 20 x 16 = 320 ms, well past the 60 ms that two frames of 30 ms take.
  for (int i = 0; i < 20; ++i) {
    clock.Advance(16);
    overlay->Update();
  }
  EXPECT_EQ(overlay->Animation->Finished, 1);
  EXPECT_EQ(overlay->Disposed, 0);  // kept while it should not end with its animation
  // The flag is looked at on each Update and not just when the animation ends, so setting it
  // afterwards still disposes the overlay.
  overlay->_destroyOnAnimationEnd = 1;
  overlay->Update();
  EXPECT_EQ(overlay->Disposed, 1);

  // Without an animation an overlay just stays.
  auto still = NewObject<TParallaxOverlay>();
  still->_destroyOnAnimationEnd = 1;
  still->Update();
  EXPECT_EQ(still->Disposed, 0);
}

TEST_F(DecalMediaTest, RenderPicksLayerFramesAndCentres) {
  auto image = FramedImage(8, 8, 4);
  image->UseMultiLayer = 1;
  image->_multiLayerFrameList[3] = 2;  // one layer below the decal's
  auto d = NewObject<TDecal>();
  d->Image = image;
  d->LayerIndex = 2;
  d->Frame = 1;
  // Without centring, the draw position is X and Y unchanged, which makes 10 and 20 the expected
  // values.
  d->CenterImage = 0;
  d->X = 10;
  d->Y = 20;
  struct Case {
    int layer;
    int frame;  // -1: nothing drawn
  };
  // The decal's own layer 2 shows Frame, and layer 1 takes frame 2 from the list. Layer 0 has no
  // frame set in the list and layer 3 lies above the decal, so neither draws.
  for (const Case& c : {Case{2, 1}, Case{1, 2}, Case{0, -1}, Case{3, -1}}) {
    effectsDriver->Draws.clear();
    d->RenderingLayerIndex = c.layer;
    d->Render();
    EXPECT_EQ(d->RenderOnAllLayers, 1);
    if (c.frame < 0) {
      EXPECT_TRUE(effectsDriver->Draws.empty()) << c.layer;
      continue;
    }
    ASSERT_EQ(effectsDriver->Draws.size(), 1u) << c.layer;
    EXPECT_EQ(effectsDriver->Draws[0].Frame, DeviceFrame(image, c.frame)) << c.layer;
    EXPECT_FLOAT_EQ(effectsDriver->Draws[0].X, 10);
    EXPECT_FLOAT_EQ(effectsDriver->Draws[0].Y, 20);
  }

  // Centred on its box; in play an empty box takes the collision box's size.
  auto centred = NewObject<TDecal>();
  centred->Image = FramedImage(8, 8, 1);
  centred->X = 100;
  centred->Y = 50;
  centred->CollisionBoxWidth = 20;
  centred->CollisionBoxHeight = 10;
  // An empty box makes Render take over the 20 x 10 collision box before it centres the image.
  centred->BoundingBoxWidth = centred->BoundingBoxHeight = 0;
  effectsDriver->Draws.clear();
  centred->Render();
  EXPECT_EQ(centred->BoundingBoxWidth, 20);
  ASSERT_EQ(effectsDriver->Draws.size(), 1u);
  // Box centre minus half the image: 100 + 20 / 2 - 8 / 2 = 106 across and 50 + 10 / 2 - 8 / 2 =
  // 51 down.
  EXPECT_FLOAT_EQ(effectsDriver->Draws[0].X, 100 + 10 - 4);
  EXPECT_FLOAT_EQ(effectsDriver->Draws[0].Y, 50 + 5 - 4);
  // Another layer without multi-layer frames draws nothing.
  centred->RenderingLayerIndex = 1;
  effectsDriver->Draws.clear();
  centred->Render();
  EXPECT_TRUE(effectsDriver->Draws.empty());
}

TEST_F(DecalMediaTest, NotesExistAndDrawOnlyInTheEditor) {
  // The note initialises the console for its font.
  TestFont("bin/fonts/console");
  engine->Config().Console_Config.clear();

  // In play a note is gone right after it is made, its record still read.
  auto bank = std::make_shared<TBank>();
  {
    TBankStream out(bank);
    WriteMapText(out, "hello");
    TEntity().Save(out);
  }
  // The reference keeps the disposed note alive, so that Load and Render can still be called on
  // it.
  auto played = CreateEntityByName("TNote");
  TBankStream in(bank);
  played->Load(in);
  EXPECT_EQ(in.Pos(), in.Size());
  EXPECT_EQ(played->Disposed, 1);
  EXPECT_FALSE(EntityList.Contains(played.get()));
  played->Render();
  EXPECT_TRUE(effectsDriver->Draws.empty());
  EXPECT_TRUE(effectsDriver->Quads.empty());

  editorHost.editor = true;
  auto note = std::static_pointer_cast<TNote>(CreateEntityByName("TNote"));
  EXPECT_EQ(note->Disposed, 0);
  note->X = 30;
  note->Y = 40;
  note->_text = "HI";
  note->Render();
  EXPECT_TRUE(TConsole::Font());
  // A black frame 5 pixels outside the 200 x 100 box, then white text.
  ASSERT_FALSE(effectsDriver->Quads.empty());
  const auto& top = effectsDriver->Quads.front();
  // 30 - 5 and 40 - 5 give the corner, and 200 + 2 x 5 the width.
  EXPECT_FLOAT_EQ(top.X, 25);
  EXPECT_FLOAT_EQ(top.Y, 35);
  EXPECT_FLOAT_EQ(top.W, 210);
  EXPECT_EQ(top.Color.r, 0);
  EXPECT_EQ(top.Color.g, 0);
  EXPECT_EQ(top.Color.b, 0);
  ASSERT_FALSE(effectsDriver->Draws.empty());
  EXPECT_EQ(effectsDriver->Draws.back().Color.r, 255);
  // The outline of "[o]" reaches a pixel out.
  EXPECT_NEAR(effectsDriver->Draws.front().X, 30, 1.0f);
  EXPECT_NEAR(effectsDriver->Draws.front().Y, 40, 1.0f);
}

TEST_F(DecalMediaTest, OverlayTilingScrollsWithTheWorldByItsFactor) {
  auto image = FramedImage(16, 16, 1);
  auto overlay = NewObject<TParallaxOverlay>();
  overlay->Image = image;
  overlay->X = 100;
  overlay->Y = 50;
  overlay->BoundingBoxWidth = overlay->BoundingBoxHeight = 63;
  // A reference into the optional: assigning to camera later moves the view without another
  // emplace.
  float& camera = worldHost.renderX.emplace(0.0f);
  worldHost.renderY = 0.0f;
  // The screen position every tile is anchored at, modulo the tile size.
  auto anchor = [&](float factor) {
    overlay->_overlayScaleX = overlay->_overlayScaleY = factor;
    effectsDriver->Draws.clear();
    effectsDriver->Calls.clear();
    overlay->Render();
    EXPECT_FALSE(effectsDriver->Draws.empty());
    EXPECT_GE(effectsDriver->Calls.size(), 2u);
    // fmod keeps the sign of its argument, so a tile starting left of the screen gives a negative
    // remainder, which the return moves into 0..16.
    float a = std::fmod(effectsDriver->Draws.front().X, 16.0f);
    // All tiles have to lie on one grid of 16. Adding 160, ten whole tiles, does not change the
    // remainder.
    for (const auto& d : effectsDriver->Draws) EXPECT_FLOAT_EQ(std::fmod(d.X - a + 160.0f, 16.0f), 0.0f);
    return a < 0 ? a + 16 : a;
  };
  camera = 0;
  const float still0 = anchor(0), moving0 = anchor(1);
  camera = 5;
  EXPECT_FLOAT_EQ(anchor(0), still0);                         // a fixed tiling
  // Adding 11 equals subtracting 5 modulo 16 and keeps the argument positive: an anchor at 4 moves
  // to 15.
  EXPECT_FLOAT_EQ(anchor(1), std::fmod(moving0 + 11, 16.0f));  // moved 5 pixels left with the world
}

}  // namespace
