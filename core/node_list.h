// The singly linked lists of the stores and key/value lists: nodes with a
// `next` member, kept in the order they were added.
#pragma once

template <class Node>
void AppendNode(Node*& first, Node* node) {
    Node** tail = &first;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
}

// The first node whose member `field` equals the name, or null.
template <class Node, class Name>
Node* FindNode(Node* first, Name Node::*field, const Name& name) {
    for (Node* n = first; n; n = n->next)
        if (n->*field == name) return n;
    return nullptr;
}

// Takes the first node whose member `field` equals the name out of the list;
// the caller owns it. Null when there is none.
template <class Node, class Name>
Node* UnlinkNode(Node*& first, Name Node::*field, const Name& name) {
    for (Node** p = &first; *p; p = &(*p)->next) {
        if ((*p)->*field == name) {
            Node* gone = *p;
            *p = gone->next;
            return gone;
        }
    }
    return nullptr;
}

template <class Node>
void FreeNodes(Node*& first) {
    while (first) {
        Node* next = first->next;
        delete first;
        first = next;
    }
}
