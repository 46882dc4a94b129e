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

// The first interpreter that runs (and imports module, when one is named), or
// empty. The system's comes first: a version-manager shim on PATH can cost
// seconds per start, and may lack numpy.
inline std::string Interpreter(const char* module = nullptr)
{
    for (const char* candidate : {"/usr/bin/python3", "python3"}) {
        const std::string probe = std::string(candidate) + " -c \"" +
                                  (module ? std::string("import ") + module : std::string("pass")) +
                                  "\" >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0)
            return candidate;
    }
    return {};
}

inline bool Available() { return !Interpreter().empty(); }

// program reads the file named by sys.argv[1]. Empty when python3 failed.
inline std::vector<std::string> Run(const std::string& program, const std::string& input)
{
    TestFolder folder;
    folder.Write("program.py", program);
    folder.Write("input.txt", input);
    const std::string output = folder / "output.txt";
    const std::string python = Interpreter();
    std::vector<std::string> lines;
    if (python.empty())
        return lines;
    const std::string command =
        python + " '" + folder / "program.py" + "' '" + folder / "input.txt" + "' > '" + output + "'";
    if (std::system(command.c_str()) != 0)
        return lines;
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace PythonOracle
