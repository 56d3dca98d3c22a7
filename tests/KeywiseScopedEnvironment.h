#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Sets an environment variable for one test and puts the old value back.
struct ScopedEnvironment
{
    ScopedEnvironment (const char* variableName, const char* value) : name (variableName)
    {
        if (const auto* old = std::getenv (name))
            previous = std::string (old);

        set (value);
    }

    ~ScopedEnvironment() { set (previous.has_value() ? previous->c_str() : nullptr); }

    void set (const char* value) const
    {
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }

    const char* name;
    std::optional<std::string> previous;
};
