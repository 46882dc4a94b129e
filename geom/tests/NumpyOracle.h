#pragma once
// Runs a short Python program with numpy, the oracle of the numeric tests;
// tests skip when no interpreter has numpy (Debian: python3-numpy).
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/tests/TestFolder.h"
#include "geom/tests/PythonOracle.h"

namespace NumpyOracle {

// The program reads the file named by sys.argv[1] and writes to sys.argv[2].
// False when no python3 with numpy could run it.
inline bool Run(const TestFolder& folder, const std::string& program, const std::string& input,
                const std::string& outputName)
{
    folder.Write("oracle.py", program);
    folder.Write("oracle-input.txt", input);
    const std::string python = PythonOracle::Interpreter("numpy");
    if (python.empty())
        return false;
    const std::string command = python + " '" + (folder / "oracle.py") + "' '" + (folder / "oracle-input.txt") +
                                "' '" + (folder / outputName) + "'";
    return std::system(command.c_str()) == 0;
}

// The same, returning the output file's lines; empty when it could not run.
inline std::vector<std::string> RunLines(const std::string& program, const std::string& input)
{
    TestFolder folder;
    std::vector<std::string> lines;
    if (!Run(folder, program, input, "output.txt"))
        return lines;
    std::ifstream in(folder / "output.txt");
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace NumpyOracle
