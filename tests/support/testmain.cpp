// The main of the test programs: runs GoogleTest, or, when started by a
// ChildProcess, only the scenario it names.
#include <gtest/gtest.h>

#include "testsupport.hpp"

int main(int argc, char **argv)
{
	if (const auto code = testsupport::RunChildIfAsked(argc, argv)) {
		return *code;
	}
	testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
