// Starts helper programs (the browser opener) without a shell and without waiting for them.
#pragma once

#include <string>
#include <vector>

namespace rigscope
{

class Spawner
{
public:
    virtual ~Spawner() = default;
    // Starts program (searched on PATH) with argv; on failure error holds the reason.
    virtual bool Spawn(const std::string& program, const std::vector<std::string>& argv,
                       std::string& error) = 0;
    // Reaps children that have ended; with wait, waits for all of them.
    virtual void Reap(bool wait) = 0;
};

class PosixSpawner final : public Spawner
{
public:
    ~PosixSpawner() override;
    bool Spawn(const std::string& program, const std::vector<std::string>& argv, std::string& error) override;
    void Reap(bool wait) override;

private:
    std::vector<int> m_children;
};

} // namespace rigscope
