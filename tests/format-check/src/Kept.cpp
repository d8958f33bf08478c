// Returns 1 on each call, with no input, state or side effects.
int kept()
{
    return 1;
}
