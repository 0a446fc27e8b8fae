#pragma once
// A bottom-room header every room may include.
struct Prompt
{
};
