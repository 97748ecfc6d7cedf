// Binds the process's one language binding to the test language library
// before any test runs, so every text the tool translates reaches a library
// the tests steer (catalogue, language name, reported lengths).
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Seams.h"
#include "support/QoMultiLangDll.h"

namespace {
class AppTestEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    using namespace platform::seams;
    ScopedSeam folder(ToolFolderSeam, ToolFolderFn([] { return apptest::LangLengthsFolder(); }));
    ASSERT_TRUE(QoMultiLangDll::GetInstance()->IsBound());
  }
};

const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new AppTestEnvironment());
}  // namespace
