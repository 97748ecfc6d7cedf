// Binds the process's language binding to the test language library before
// any test runs, so every text the tool translates reaches a library the
// tests steer (catalogue, language name, reported lengths). The PNG binding
// is bound to the built Pixlode.dll the same way, once, because a loaded
// library cannot leave the scratch kits the window tests make and remove.
// No test may suspend this machine's BitLocker: a run that reaches the real
// suspension (a protected drive under a test that left its seam alone)
// fails instead.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Graphics.h"
#include "platform/Seams.h"
#include "support/PngReader.h"
#include "support/QoMultiLangDll.h"

namespace {
class AppTestEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    using namespace platform::seams;
    BitLockerSuspendSeam = BitLockerSuspendFn([] {
      ADD_FAILURE() << "a test reached the real BitLocker suspension";
      return BitLockerSuspension::Refused;
    });
    {
      ScopedSeam folder(ToolFolderSeam, ToolFolderFn([] { return apptest::LangLengthsFolder(); }));
      ASSERT_TRUE(QoMultiLangDll::GetInstance()->IsBound());
    }
    {
      ScopedSeam folder(ToolFolderSeam, ToolFolderFn([] { return apptest::PixlodeFolder(); }));
      TBitmap face;
      LoadPngFile(apptest::SkinPicture("button/button_n.png"), &face);
      ASSERT_FALSE(face.Empty());
    }
  }
};

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new AppTestEnvironment());
}  // namespace
