// The cheapest C++ program: what starting a process costs on this machine.
int main()
{
    return 0;
}
