#pragma once
// Runs a short python3 program over an input file and returns its output
// lines: the exact-arithmetic tests compare against Python's int and
// fractions.Fraction.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/tests/TestFolder.h"

namespace PythonOracle {

// The system's interpreter when there is one: a version-manager shim on PATH
// can cost seconds per start.
inline std::string Interpreter()
{
    return std::system("test -x /usr/bin/python3") == 0 ? "/usr/bin/python3" : "python3";
}

inline bool Available() { return std::system(("command -v " + Interpreter() + " >/dev/null 2>&1").c_str()) == 0; }

// program reads the file named by sys.argv[1]. Empty when python3 failed.
inline std::vector<std::string> Run(const std::string& program, const std::string& input)
{
    TestFolder folder;
    folder.Write("program.py", program);
    folder.Write("input.txt", input);
    const std::string output = folder / "output.txt";
    const std::string command =
        Interpreter() + " '" + folder / "program.py" + "' '" + folder / "input.txt" + "' > '" + output + "'";
    std::vector<std::string> lines;
    if (std::system(command.c_str()) != 0)
        return lines;
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace PythonOracle
