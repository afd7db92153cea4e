#include <gtest/gtest.h>

#include "host/startup_messages.h"

using velicor::host::isPlatformWarning;
using velicor::host::platformFailureReason;

namespace {

const char* kQtFatal =
    "This application failed to start because no Qt platform plugin could be initialized. Reinstalling the "
    "application may fix this problem.\n\nAvailable platform plugins are: minimal, offscreen, xcb.\n";

struct Case {
    const char* name;
    const char* warning;
    const char* fatal;
    const char* reason;
};

class FailureReason : public ::testing::TestWithParam<Case> {};

TEST_P(FailureReason, IsOneLineNamingTheCause) {
    const QString reason = platformFailureReason(QString::fromUtf8(GetParam().warning), QString::fromUtf8(GetParam().fatal));
    EXPECT_EQ(reason.toStdString(), GetParam().reason);
    EXPECT_FALSE(reason.contains(QLatin1Char('\n')));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureReason,
    ::testing::Values(
        Case{"DisplayDoesNotAnswer", "could not connect to display :9999", kQtFatal,
             "não foi possível abrir a tela :9999 (o servidor gráfico não respondeu)"},
        Case{"NoDisplayNamed", "could not connect to display ", kQtFatal,
             "nenhuma tela disponível (a variável DISPLAY está vazia; abra a Velicor numa sessão gráfica)"},
        Case{"CapitalisedWarning", "Could not connect to display localhost:10.0", kQtFatal,
             "não foi possível abrir a tela localhost:10.0 (o servidor gráfico não respondeu)"},
        Case{"OtherCauseKeepsQtsFirstLine", "", kQtFatal,
             "This application failed to start because no Qt platform plugin could be initialized. Reinstalling the "
             "application may fix this problem."},
        Case{"NothingSaid", "", "", "o sistema gráfico não pôde ser iniciado"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PlatformWarning, OnlyTheDisplayWarningIsKept) {
    EXPECT_TRUE(isPlatformWarning(QStringLiteral("could not connect to display :1")));
    EXPECT_FALSE(isPlatformWarning(QStringLiteral("Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found.")));
    EXPECT_FALSE(isPlatformWarning(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set")));
}

}  // namespace
